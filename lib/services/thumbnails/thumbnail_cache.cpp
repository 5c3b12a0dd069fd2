#include "services/thumbnails/thumbnail_cache.h"

#include "core/file_writes.h"
#include "platform/thread_priority.h"
#include "services/thumbnails/thumbnail_folder.h"

#include <QFileInfo>
#include <QThread>

#include <utility>

namespace {

struct SourceState
{
  bool regular = false;
  ThumbnailSource source;
  qint64 modifiedMs = 0;
};

SourceState sourceState(const QString &path)
{
  const QFileInfo info(path);
  SourceState state;
  state.regular = info.isFile();
  if (!state.regular)
    return state;
  state.modifiedMs = info.lastModified().toMSecsSinceEpoch();
  state.source = {thumbnailUri(path), info.lastModified().toSecsSinceEpoch(), info.size()};
  return state;
}

ThumbnailCache::Answer readEntry(const QString &folder, const ThumbnailSource &source)
{
  if (folder.isEmpty())
    return std::nullopt;
  const auto bytes = readThumbnailEntry(folder, thumbnailFileName(source.uri), kMaxThumbnailEntryBytes);
  return bytes ? decodeThumbnail(*bytes, source) : std::nullopt;
}

// Written only while the file is still the version that was decoded, so an
// entry never pairs an old picture with a new modification time.
bool writeEntry(const QString &folder, const QString &path, const QImage &picture, QSize sourceSize,
                qint64 decodedModifiedMs)
{
  if (folder.isEmpty())
    return false;
  const SourceState now = sourceState(path);
  if (!now.regular || now.modifiedMs != decodedModifiedMs)
    return false;
  const QByteArray bytes = encodeThumbnail(picture, now.source, sourceSize);
  // Not begun once the program is ending; one begun is waited for, so that
  // no temporary is left in the shared folder.
  const FileWriteTicket ticket;
  return ticket && !bytes.isEmpty() && writeThumbnailEntry(folder, thumbnailFileName(now.source.uri), bytes);
}

} // namespace

ThumbnailCache::ThumbnailCache(QObject *parent)
    : ThumbnailCache(largeThumbnailFolder(), &decodeImageFile, QThread::idealThreadCount(), parent)
{
}

ThumbnailCache::ThumbnailCache(QString folder, DecodeFunction decode, int threadCount, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_decode(std::move(decode))
{
  m_pool.setMaxThreadCount(std::max(1, threadCount));
}

ThumbnailCache::~ThumbnailCache()
{
  m_pool.clear();
  m_pool.waitForDone();
  // The answers queued to this object die with it: every caller gets none.
  for (auto &[id, job] : std::exchange(m_jobs, {}))
    job.cancel();
}

template <typename T>
QFuture<T> ThumbnailCache::submit(const QString &path, std::function<T()> work, T nothing)
{
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  const quint64 id = m_nextId++;
  Job &job = m_jobs[id];
  job.path = path;
  job.cancel = [promise, nothing] {
    promise->addResult(nothing);
    promise->finish();
  };
  job.runnable.reset(QRunnable::create([this, id, promise, work = std::move(work)] {
    lowerCurrentThreadPriority(); // background work: the interface and the screen go first
    T answer = work();
    // This object outlives every running job (its destructor waits for them).
    QMetaObject::invokeMethod(
        this,
        [this, id, promise, answer = std::move(answer)] {
          m_retired.erase(id);
          if (m_jobs.erase(id) == 0)
            return; // withdrawn meanwhile: already answered
          promise->addResult(answer);
          promise->finish();
        },
        Qt::QueuedConnection);
  }));
  job.runnable->setAutoDelete(false);
  m_pool.start(job.runnable.get());
  return promise->future();
}

QFuture<ThumbnailCache::Answer> ThumbnailCache::read(const QString &path)
{
  return submit<Answer>(
      path,
      [folder = m_folder, path]() -> Answer {
        const SourceState state = sourceState(path);
        return state.regular ? readEntry(folder, state.source) : std::nullopt;
      },
      std::nullopt);
}

QFuture<ThumbnailCache::Answer> ThumbnailCache::fetch(const QString &path)
{
  return submit<Answer>(
      path,
      [folder = m_folder, decode = m_decode, path]() -> Answer {
        const SourceState state = sourceState(path);
        if (!state.regular)
          return std::nullopt;
        if (Answer cached = readEntry(folder, state.source))
          return cached;
        const DecodeSize box = DecodeSize::withinBox(QSize(kLargeThumbnailSide, kLargeThumbnailSide));
        DecodedImage decoded;
        try {
          decoded = decode(path, box);
        } catch (...) {
          return std::nullopt;
        }
        if (decoded.image.isNull())
          return std::nullopt;
        CachedThumbnail made{decoded.image, decoded.fullSize};
        if (made.image.width() > kLargeThumbnailSide || made.image.height() > kLargeThumbnailSide)
          made.image = made.image.scaled(kLargeThumbnailSide, kLargeThumbnailSide, Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation);
        writeEntry(folder, path, made.image, made.sourceSize, state.modifiedMs);
        return made;
      },
      std::nullopt);
}

QFuture<bool> ThumbnailCache::store(const QString &path, const QImage &picture, QSize sourceSize,
                                    qint64 modifiedMs)
{
  return submit<bool>(
      path,
      [folder = m_folder, path, picture, sourceSize, modifiedMs] {
        return writeEntry(folder, path, picture, sourceSize, modifiedMs);
      },
      false);
}

void ThumbnailCache::withdrawExcept(const QSet<QString> &keepPaths)
{
  QList<std::function<void()>> ended;
  for (auto it = m_jobs.begin(); it != m_jobs.end();) {
    Job &job = it->second;
    if (keepPaths.contains(job.path)) {
      ++it;
      continue;
    }
    // Running: kept until it ends; its answer is dropped then.
    if (!m_pool.tryTake(job.runnable.get()))
      m_retired[it->first] = std::move(job.runnable);
    ended.append(std::move(job.cancel));
    it = m_jobs.erase(it);
  }
  // Last: finishing a future may resume a caller, which may call us again.
  for (const auto &cancel : ended)
    cancel();
}
