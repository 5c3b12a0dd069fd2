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

namespace {

// Thumbnails on every thread of the cache's pool (the picture on screen has
// the loader's threads), entry writes one at a time.
SchedulingLimits cacheLimits(int threadCount)
{
  SchedulingLimits limits = SchedulingLimits::forCores(threadCount);
  limits.perClass[rankOf(JobClass::Thumbnail)] = limits.cores;
  limits.background = limits.cores;
  return limits;
}

} // namespace

ThumbnailCache::ThumbnailCache(QString folder, DecodeFunction decode, int threadCount, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_decode(std::move(decode)),
      m_scheduler(cacheLimits(threadCount))
{
  m_pool.setMaxThreadCount(std::max(1, threadCount));
}

ThumbnailCache::~ThumbnailCache()
{
  m_pool.waitForDone();
  // The answers queued to this object die with it: every caller gets none.
  for (auto &[id, job] : std::exchange(m_jobs, {}))
    job.cancel();
}

template <typename T>
QFuture<T> ThumbnailCache::submit(const QString &path, JobClass jobClass,
                                  std::function<T(const CancelToken &)> work, T nothing)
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
  // Known once submit returns; read only by the answer, which comes later.
  auto scheduled = std::make_shared<JobScheduler::JobId>(0);
  JobScheduler::Job scheduledJob(jobClass);
  scheduledJob.start = [this, id, promise, scheduled, work = std::move(work)](const CancelToken &token) {
    m_pool.start([this, id, promise, scheduled, work, token] {
      lowerCurrentThreadPriority(); // background work: the interface and the screen go first
      T answer = work(token);
      // This object outlives every running job (its destructor waits for them).
      QMetaObject::invokeMethod(
          this,
          [this, id, promise, scheduled, answer = std::move(answer)] {
            m_scheduler.finished(*scheduled); // the next job may start
            const auto found = m_jobs.find(id);
            if (found == m_jobs.end())
              return; // withdrawn meanwhile: already answered
            m_jobs.erase(found);
            promise->addResult(answer);
            promise->finish();
          },
          Qt::QueuedConnection);
    });
  };
  // Taken back while waiting (at destruction too): answered with nothing.
  scheduledJob.withdrawn = [this, id] {
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end())
      return;
    const std::function<void()> cancel = std::move(found->second.cancel);
    m_jobs.erase(found);
    cancel();
  };
  *scheduled = m_scheduler.submit(std::move(scheduledJob));
  if (const auto found = m_jobs.find(id); found != m_jobs.end())
    found->second.scheduled = *scheduled;
  return promise->future();
}

QFuture<ThumbnailCache::Answer> ThumbnailCache::read(const QString &path)
{
  return submit<Answer>(
      path, JobClass::Thumbnail,
      [folder = m_folder, path](const CancelToken &) -> Answer {
        const SourceState state = sourceState(path);
        return state.regular ? readEntry(folder, state.source) : std::nullopt;
      },
      std::nullopt);
}

QFuture<ThumbnailCache::Answer> ThumbnailCache::fetch(const QString &path)
{
  return submit<Answer>(
      path, JobClass::Thumbnail,
      [folder = m_folder, decode = m_decode, path](const CancelToken &token) -> Answer {
        const SourceState state = sourceState(path);
        if (!state.regular)
          return std::nullopt;
        if (Answer cached = readEntry(folder, state.source))
          return cached;
        if (token.isWithdrawn())
          return std::nullopt; // nobody waits for the decode any more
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
      path, JobClass::DiskCacheWrite,
      [folder = m_folder, path, picture, sourceSize, modifiedMs](const CancelToken &) {
        return writeEntry(folder, path, picture, sourceSize, modifiedMs);
      },
      false);
}

void ThumbnailCache::withdrawExcept(const QSet<QString> &keepPaths)
{
  QList<std::function<void()>> ended;
  QList<JobScheduler::JobId> scheduled;
  for (auto it = m_jobs.begin(); it != m_jobs.end();) {
    Job &job = it->second;
    if (keepPaths.contains(job.path)) {
      ++it;
      continue;
    }
    ended.append(std::move(job.cancel));
    scheduled.append(job.scheduled);
    it = m_jobs.erase(it);
  }
  // Waiting: taken back (already answered here); running: its token set,
  // its answer dropped when it comes.
  for (const JobScheduler::JobId id : std::as_const(scheduled))
    m_scheduler.withdraw(id);
  // Last: finishing a future may resume a caller, which may call us again.
  for (const auto &cancel : ended)
    cancel();
}
