#include "services/conversion/wic_converter.h"

#include "core/async.h"
#include "core/when_finished.h"
#include "services/conversion/cache_folder.h"
#include "services/conversion/cache_key.h"
#include "services/conversion/conversion_list.h"
#include "services/conversion/converted_png.h"
#include "services/conversion/converter_platform.h"
#include "services/conversion/converter_setup_error.h"
#include "services/conversion/scratch_folder.h"
#include "services/conversion/worker_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// Below this much free space on the cache's disk, a failed conversion is
// put down to a full disk: the PNG of a photo takes tens of megabytes.
constexpr qint64 kFullDiskBytes = 64LL * 1024 * 1024;

} // namespace

void WicConverter::finishRun(const RunCompletion &completion, RunResult result)
{
  if (completion->future().isFinished())
    return; // answered already (stopped, then seen to end)
  completion->addResult(result);
  completion->finish();
}

std::unique_ptr<WicConverter> WicConverter::forThisProgram(QObject *parent)
{
  const QString appDir = QCoreApplication::applicationDirPath();
  auto service = std::make_unique<WicConverter>(platformWorkerCommand(appDir), conversionCacheFolder(),
                                                heifDecoderPath(appDir), parent);
  service->setHeifThumbnailer(heifThumbnailerPath(appDir));
  service->setWorkerMakesThumbnails(platformWorkerReducesPictures());
  return service;
}

WicConverter::WicConverter(WorkerCommand worker, QString cacheFolder, QString heifDecoder, QObject *parent)
    : QObject(parent), m_command(std::move(worker)), m_dir(std::move(cacheFolder)),
      m_heifDec(std::move(heifDecoder)), m_timeLimit(kConversionTimeLimit), m_replyTimer(new QTimer(this)),
      m_freeSpace([](const QString &folder) { return QStorageInfo(folder).bytesAvailable(); }),
      m_conversionRuns(SchedulingLimits::forCores(QThread::idealThreadCount()))
{
  m_fileChecks.setMaxThreadCount(1);
  m_replyTimer->setSingleShot(true);
  // A worker that neither answers nor dies (a decoder stuck in the system's
  // imaging component) would hold every later conversion: it is killed, its
  // request ends with none, and a new worker serves the queue.
  connect(m_replyTimer, &QTimer::timeout, this, [this] {
    if (m_worker)
      m_worker->kill();
  });
}

WicConverter::~WicConverter()
{
  // Goes at the end of the run, when no event loop is left: everything ends
  // here and nothing is posted. (An answer left queued to the application
  // would be dropped while it tears down, and its promise, cancelled then,
  // posts again under the application's event lock: the process hangs.)
  // Every child is killed at once: a converted PNG is only a cache entry.
  m_replyTimer->stop();
  m_worker = nullptr;
  m_replies.reset();
  const QList<QProcess *> processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
  QList<qint64> pids;
  for (QProcess *process : processes) {
    disconnect(process, nullptr, this, nullptr);
    pids.append(process->processId());
    process->kill();
  }
  // Killed processes end within milliseconds; reaped so that none is left.
  for (QProcess *process : processes)
    process->waitForFinished(250);
  // What they were writing: heif-dec's scratch folders, the worker's PNG.
  for (const HeifRun &run : std::as_const(m_decoders))
    run.scratch->remove();
  m_pendingLink.reset();
  const QDir cache(m_dir);
  for (const qint64 pid : std::as_const(pids)) {
    if (pid <= 0)
      continue;
    const QStringList names =
        cache.entryList({workerTemporaryPrefixOf(pid) + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
      QFile::remove(cache.filePath(name));
  }
  m_heifJobs.clear();
  m_wanted.clear();
  for (const KeyRead &read : std::exchange(m_keyReads, {}))
    for (const KeyAsker &asker : read.askers) {
      asker.answer->addResult(std::nullopt);
      asker.answer->finish();
    }
  // Every waiter is answered now. A coroutine waiting on one resumes from the
  // event loop, if one still runs, finds us gone and ends with none.
  for (const HeifRun &run : std::exchange(m_decoders, {}))
    finishRun(run.done, RunResult::Interrupted);
  if (const WorkerRequestPtr pending = std::exchange(m_pending, nullptr))
    finishRun(pending->done, RunResult::Interrupted);
  for (const WorkerRequestPtr &request : std::exchange(m_workerByKey, {}))
    finishRun(request->done, RunResult::Interrupted);
  for (const auto &waiter : std::exchange(m_startWaiters, {}))
    failSetup(waiter, "conversion service destroyed", ConversionFailure::Interrupted);
}

QFuture<std::optional<QString>> WicConverter::displayPath(const QString &path, ConversionPriority priority)
{
  if (!needsConversion(path))
    return readyFuture<std::optional<QString>>(path);
  auto answer = std::make_shared<QPromise<std::optional<QString>>>();
  answer->start();
  if (auto reading = m_keyReads.find(path); reading != m_keyReads.end()) {
    reading->askers.append({priority, answer});
    return answer->future();
  }
  const quint64 id = m_keyOrder.ask();
  m_keyReads.insert(path, KeyRead{id, {{priority, answer}}});
  // Watched from the application, not from us: our going away posts nothing.
  whenFinished(m_sourceReads.facts(path), QCoreApplication::instance(),
               [self = QPointer<WicConverter>(this), path, id](const QFuture<FileFacts> &read) {
                 if (self)
                   self->m_keyOrder.arrived(id, [self, path, id, facts = read.result()] {
                     if (self)
                       self->keyRead(path, id, facts);
                   });
               });
  return answer->future();
}

void WicConverter::keyRead(const QString &path, quint64 id, const FileFacts &facts)
{
  const auto found = m_keyReads.find(path);
  if (found == m_keyReads.end() || found->id != id)
    return; // withdrawn meanwhile: already answered
  const QList<KeyAsker> askers = std::move(found->askers);
  m_keyReads.erase(found);
  // The time 0 for what is no regular file: nothing is converted from it.
  const qint64 modified =
      facts.modified && facts.modified->isValid() ? facts.modified->toMSecsSinceEpoch() : 0;
  const QString key = conversionCacheKey(path, modified);
  for (const KeyAsker &asker : askers) {
    // A strip thumbnail of a HEIF-family file is no full-resolution conversion.
    const bool thumbnail = asker.priority == ConversionPriority::Thumbnail &&
                           (isHeifPath(path) ? !m_heifThumbnailer.isEmpty() : m_workerThumbnails);
    forward(sharedConversion(path, key, facts.isFile, asker.priority, thumbnail), asker.answer);
  }
}

void WicConverter::forward(const QFuture<std::optional<QString>> &from, const Answer &to)
{
  const auto settle = [to](QFuture<std::optional<QString>> done) {
    if (to->future().isFinished())
      return; // withdrawn meanwhile
    try {
      done.waitForFinished(); // rethrows a failure
      to->addResult(done.resultCount() > 0 ? done.result() : std::nullopt);
    } catch (...) {
      to->setException(std::current_exception());
    }
    to->finish();
  };
  if (from.isFinished())
    settle(from);
  else
    whenFinished(from, QCoreApplication::instance(), settle);
}

void WicConverter::withdrawKeyReadsExcept(ConversionPriority priority, const QSet<QString> &keepPaths)
{
  QList<Answer> withdrawn;
  QList<quint64> dropped;
  for (auto read = m_keyReads.begin(); read != m_keyReads.end();) {
    if (keepPaths.contains(read.key())) {
      ++read;
      continue;
    }
    QList<KeyAsker> &askers = read->askers;
    for (auto asker = askers.begin(); asker != askers.end();) {
      if (asker->priority == priority) {
        withdrawn.append(asker->answer);
        asker = askers.erase(asker);
      } else {
        ++asker;
      }
    }
    if (askers.isEmpty()) {
      dropped.append(read->id);
      read = m_keyReads.erase(read);
    } else {
      ++read;
    }
  }
  // Those read after a withdrawn one need not wait for it (they may land now).
  for (const quint64 id : std::as_const(dropped))
    m_keyOrder.drop(id);
  // Last: each answer may resume a caller, which may call us again.
  for (const Answer &answer : std::as_const(withdrawn)) {
    answer->addResult(std::nullopt);
    answer->finish();
  }
}

QFuture<std::optional<QString>> WicConverter::sharedConversion(const QString &path, const QString &pictureKey,
                                                               bool regularSource, ConversionPriority priority,
                                                               bool thumbnail)
{
  const QString key = thumbnail ? thumbnailKeyOf(pictureKey) : pictureKey;
  if (const auto known = m_conversions.constFind(key); known != m_conversions.constEnd()) {
    const QFuture<std::optional<QString>> shared = known->get();
    // A failure of the moment (a time-out, a killed converter, a full or
    // missing cache) is not kept: this request converts again.
    if (!shared.isFinished() || !isTransient(failureOf(path))) {
      if (const auto wanted = m_wanted.find(key); wanted != m_wanted.end()) {
        if (priority == ConversionPriority::Current) {
          wanted->current = true; // the picture on screen waits for it now
          makeCurrent(key);
        } else {
          (priority == ConversionPriority::Preload ? wanted->preload : wanted->thumbnail) = true;
        }
      }
      return shared;
    }
    m_conversions.remove(key);
  }
  m_failures.remove(path);
  const CancelToken token;
  m_wanted.insert(key, {path, token, priority == ConversionPriority::Current,
                        priority == ConversionPriority::Preload, priority == ConversionPriority::Thumbnail});
  const SharedFuture<std::optional<QString>> conversion(
      thumbnail ? convertThumbnail(path, key, pictureKey, regularSource, token)
                : convert(path, key, regularSource, priority, token));
  m_conversions.insert(key, conversion);
  return conversion.get();
}

QFuture<std::optional<QString>> WicConverter::convert(QString source, QString key, bool regularSource,
                                                      ConversionPriority priority, CancelToken token)
{
  const QPointer<WicConverter> self(this);
  m_running.insert(key, priority);
  const RunEnd runEnd{self, key, token};
  // Converted by this run or an earlier one, and complete: a file cut short
  // by a full disk is removed and converted again. Looked at while the
  // worker starts.
  const QString destination = m_dir + u'/' + cacheFileName(key);
  QFuture<bool> cachedCheck =
      QtConcurrent::run(&m_fileChecks, [destination] { return keepCachedPng(destination); });
  // The worker is started even when the PNG turns out to be cached, so that
  // it is ready by the time the cache and heif-dec have been tried. A start
  // that fails ends this conversion with its error.
  try {
    co_await start();
  } catch (const ConverterSetupError &error) {
    if (self)
      self->m_failures.insert(source, error.failure());
    throw;
  }
  if (!self || token.isWithdrawn())
    co_return std::nullopt;
  const bool cached = co_await cachedCheck;
  if (!self)
    co_return std::nullopt;
  if (cached)
    co_return destination;
  if (token.isWithdrawn())
    co_return std::nullopt;
  RunResult heifResult = RunResult::Failed;
  if (isHeifPath(source) && regularSource) {
    heifResult = co_await heifDecode(key, source, destination);
    if (!self || heifResult == RunResult::Withdrawn || token.isWithdrawn())
      co_return std::nullopt;
    if (heifResult == RunResult::Converted)
      co_return destination;
  }
  if (token.isWithdrawn())
    co_return std::nullopt;
  RunResult result = co_await workerConversion(key, source, destination, 0);
  if (!self || result == RunResult::Withdrawn)
    co_return std::nullopt;
  if (result == RunResult::Converted)
    co_return destination;
  if (heifResult == RunResult::Interrupted || heifResult == RunResult::Incomplete)
    result = heifResult; // the file may well convert once heif-dec gets to finish
  QFuture<ConversionFailure> failing = failureAfter(source, destination, result);
  const ConversionFailure failure = co_await failing;
  if (self)
    self->m_failures.insert(source, failure);
  co_return std::nullopt;
}

QFuture<std::optional<QString>> WicConverter::convertThumbnail(QString source, QString key, QString pictureKey,
                                                               bool regularSource, CancelToken token)
{
  const QPointer<WicConverter> self(this);
  m_running.insert(key, ConversionPriority::Thumbnail);
  const RunEnd runEnd{self, key, token};
  const QString destination = m_dir + u'/' + cacheFileName(key);
  QFuture<bool> cachedCheck =
      QtConcurrent::run(&m_fileChecks, [destination] { return keepCachedPng(destination); });
  // The cache folder is opened (made private, cleared of leftovers) with
  // the worker's start; the worker is wanted for the picture on screen soon.
  co_await start();
  if (!self || token.isWithdrawn())
    co_return std::nullopt;
  const bool cached = co_await cachedCheck;
  if (!self || token.isWithdrawn())
    co_return std::nullopt;
  if (cached)
    co_return destination;
  RunResult result = RunResult::Failed;
  if (!isHeifPath(source)) {
    // Our converter program reduces the picture itself.
    QFuture<RunResult> run = workerConversion(key, source, destination, kThumbnailSide);
    result = co_await run;
    if (!self || result == RunResult::Withdrawn || token.isWithdrawn())
      co_return std::nullopt;
    if (result == RunResult::Converted)
      co_return destination;
    // A full conversion would fail the same way: the reason is kept like
    // a picture's (a failure of the moment is tried again).
    QFuture<ConversionFailure> failing = self->failureAfter(source, destination, result);
    const ConversionFailure failure = co_await failing;
    if (self)
      self->m_failures.insert(source, failure);
    co_return std::nullopt;
  }
  if (regularSource) {
    QStringList options;
    options << QStringLiteral("-s") << QString::number(kThumbnailSide);
    QFuture<RunResult> run = heifRun(key, m_heifThumbnailer, options, source, destination);
    result = co_await run;
  }
  if (!self || result == RunResult::Withdrawn || token.isWithdrawn())
    co_return std::nullopt;
  if (result == RunResult::Converted)
    co_return destination;
  // No thumbnail could be made (a file libheif's thumbnailer refuses): the
  // picture converted like any other, at the thumbnails' turn.
  QFuture<std::optional<QString>> full =
      self->sharedConversion(source, pictureKey, regularSource, ConversionPriority::Thumbnail, false);
  std::optional<QString> converted = co_await full;
  co_return converted;
}

WicConverter::RunEnd::~RunEnd()
{
  if (self)
    self->endRun(key, token);
}

QFuture<ConversionFailure> WicConverter::failureAfter(QString source, QString destination, RunResult last)
{
  return QtConcurrent::run(&m_fileChecks,
                           [source, destination, last, folder = m_dir, freeSpace = m_freeSpace] {
                             // A converter that failed or died may have left a truncated file, which a
                             // later run would find by its name and take for this image.
                             QFile::remove(destination);
                             if (!QFileInfo(source).isFile())
                               return ConversionFailure::SourceMissing;
                             const qint64 free = freeSpace ? freeSpace(folder) : -1;
                             if (free >= 0 && free < kFullDiskBytes)
                               return ConversionFailure::DiskFull;
                             if (last == RunResult::Interrupted || last == RunResult::Incomplete)
                               return ConversionFailure::Interrupted;
                             return ConversionFailure::CannotConvert;
                           });
}
