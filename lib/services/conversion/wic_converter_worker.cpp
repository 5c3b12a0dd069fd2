// The converter's imaging worker: starting it, its requests (jobs of the
// service's JobScheduler, serial: one at a time), its replies, stopping
// it for a request no longer wanted or for the picture on screen, and its end.

#include "services/conversion/wic_converter.h"

#include "core/async.h"
#include "core/when_finished.h"
#include "services/conversion/cache_folder.h"
#include "services/conversion/converter_platform.h"
#include "services/conversion/converted_png.h"
#include "services/conversion/converter_setup_error.h"
#include "services/conversion/scratch_folder.h"
#include "services/conversion/worker_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

QFuture<void> WicConverter::start()
{
  if (m_worker)
    return readyFuture();
  // Everyone who needs the worker while it is being started waits for that one start.
  auto waiter = std::make_shared<QPromise<void>>();
  waiter->start();
  m_startWaiters.append(waiter);
  const QFuture<void> started = waiter->future();
  if (!m_starting)
    launchWorker();
  return started;
}

void WicConverter::launchWorker()
{
  m_starting = true;
  // Listing and tightening a cache of many files is no work for the
  // interface thread; the worker starts once the folder is ready. The walk
  // is made once a run: a later worker (one killed to stop a conversion, as
  // often as a held key steps) only needs the folder to be there, and a
  // killed worker's files are removed when its death is seen.
  const QString folder = m_dir;
  const std::chrono::milliseconds staleAge = staleAgeFor(m_timeLimit);
  const bool walk = !m_cacheOpened;
  const QFuture<bool> opening = QtConcurrent::run(
      [folder, staleAge, walk] { return walk ? openCacheFolder(folder, staleAge) : ensureCacheFolder(folder); });
  whenFinished(opening, this, [this](const QFuture<bool> &done) {
    if (done.result()) {
      m_cacheOpened = true;
      startWorkerProcess();
      return;
    }
    endStart("cannot create the conversion cache folder", ConversionFailure::CacheUnavailable);
    failWorkerRequests();
  });
}

void WicConverter::startWorkerProcess()
{
  auto *process = new QProcess(this);
  process->setProgram(m_command.program);
  process->setArguments(m_command.arguments);
  // Its error output carries nothing of the protocol and must never fill up.
  process->setStandardErrorFile(QProcess::nullDevice());
  // Shared by every class of request, the picture on screen among them.
  prepareChildProcess(*process, ChildPriority::Normal);
  // Known once it runs: its temporary file is named after it.
  auto pid = std::make_shared<qint64>(0);
  connect(process, &QProcess::started, this, [this, process, pid] {
    *pid = process->processId();
    m_worker = process;
    m_replies = std::make_unique<ReplyLineSplitter>();
    endStart(nullptr); // resumes the conversions waiting for the worker
    sendPending();
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
      return; // a crash also ends in finished()
    process->deleteLater();
    endStart("cannot start the imaging worker", ConversionFailure::CannotConvert);
    failWorkerRequests();
  });
  connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { onWorkerOutput(process); });
  connect(process, &QProcess::finished, this, [this, process, pid] {
    removeWorkerTemporaries(*pid);
    onWorkerExit(process);
  });
  process->start();
}

void WicConverter::endStart(const char *error, ConversionFailure failure)
{
  m_starting = false;
  const auto waiters = std::exchange(m_startWaiters, {});
  for (const auto &waiter : waiters) {
    if (error)
      failSetup(waiter, error, failure);
    else
      waiter->finish();
  }
}

void WicConverter::removeWorkerTemporaries(qint64 pid)
{
  // A worker that was killed (or died) leaves the PNG it was writing, which
  // may be large, under a name of its own: removed now rather than at the
  // next start of the viewer. Its decoding child dies with it.
  if (pid <= 0)
    return;
  const QString prefix = workerTemporaryPrefixOf(pid);
  (void)QtConcurrent::run([folder = m_dir, prefix] {
    const QDir cache(folder);
    for (const QString &name : cache.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System))
      QFile::remove(cache.filePath(name));
  });
}

QFuture<WicConverter::RunResult> WicConverter::workerConversion(QString key, QString source, QString destination,
                                                                int maxSide)
{
  const QPointer<WicConverter> self(this);
  const RunResult result = co_await enqueue(std::move(key), std::move(source), destination, maxSide);
  if (!self || result != RunResult::Converted)
    co_return result;
  // A full disk can leave a PNG cut short while the worker says it wrote it.
  QFuture<bool> check = QtConcurrent::run(&m_fileChecks, [destination] { return keepCachedPng(destination); });
  const bool complete = co_await check;
  co_return complete ? RunResult::Converted : RunResult::Incomplete;
}

QFuture<WicConverter::RunResult> WicConverter::enqueue(QString key, QString source, QString destination,
                                                       int maxSide)
{
  auto request = std::make_shared<WorkerRequest>();
  request->key = std::move(key);
  request->source = std::move(source);
  request->destination = std::move(destination);
  request->maxSide = maxSide;
  request->done = std::make_shared<QPromise<RunResult>>();
  request->done->start();
  const QFuture<RunResult> answer = request->done->future();
  m_workerByKey.insert(request->key, request);
  // May start it at once (the worker free): its id is known only after.
  const JobScheduler::JobId id = m_conversionRuns.submit(workerJob(request));
  request->job = id;
  if (request->endedAtStart)
    m_conversionRuns.finished(id);
  displaceForCurrent();
  return answer;
}

JobScheduler::Job WicConverter::workerJob(const WorkerRequestPtr &request)
{
  JobScheduler::Job job(jobClassOf(request->key));
  job.serial = true; // one worker, one request at a time
  job.start = [this, request](const CancelToken &) { sendToWorker(request); };
  job.withdrawn = [this, request] {
    if (m_workerByKey.value(request->key) == request)
      m_workerByKey.remove(request->key);
    finishRun(request->done, RunResult::Withdrawn);
  };
  job.stop = [this, request] {
    if (m_pending == request)
      stopPending(WorkerRequest::Stop::Withdrawn);
  };
  return job;
}

void WicConverter::sendToWorker(const WorkerRequestPtr &request)
{
  m_pending = request;
  if (m_worker)
    sendPending();
  else if (!m_starting)
    launchWorker(); // sent once it runs
}

void WicConverter::sendPending()
{
  const WorkerRequestPtr request = m_pending;
  if (!request || request->sent || !m_worker)
    return;
  std::unique_ptr<ScratchFolder> link;
  const std::optional<QByteArray> line = requestLine(*request, link);
  if (!line) {
    endPending(RunResult::Failed); // never sent: it would shift every later reply
    return;
  }
  request->sent = true;
  m_pendingLink = std::move(link);
  m_worker->write(*line);
  m_replyTimer->start(2 * m_timeLimit);
}

void WicConverter::endPending(RunResult result)
{
  const WorkerRequestPtr request = std::exchange(m_pending, nullptr);
  if (!request)
    return;
  m_replyTimer->stop();
  m_pendingLink.reset();
  if (request->stop == WorkerRequest::Stop::Displaced) {
    // It made room for the picture on screen: back in the queue in its
    // place, converted from the start when its turn comes again.
    request->stop = WorkerRequest::Stop::None;
    request->sent = false;
    m_conversionRuns.putBack(request->job, workerJob(request));
    return;
  }
  if (m_workerByKey.value(request->key) == request)
    m_workerByKey.remove(request->key);
  if (request->stop == WorkerRequest::Stop::Withdrawn) {
    result = RunResult::Withdrawn; // its callers were answered when it was stopped
    // A worker that writes straight to the destination (PowerShell) leaves
    // it cut short: an incomplete file goes, a complete one may stay.
    if (request->sent)
      (void)QtConcurrent::run(&m_fileChecks,
                              [destination = request->destination] { return keepCachedPng(destination); });
  }
  finishRun(request->done, result);
  if (request->job != 0)
    m_conversionRuns.finished(request->job); // the next request may go to the worker
  else
    request->endedAtStart = true;
}

void WicConverter::stopPending(WorkerRequest::Stop how)
{
  const WorkerRequestPtr request = m_pending;
  if (!request || request->stop == how || request->stop == WorkerRequest::Stop::Withdrawn)
    return;
  // Displaced already, then withdrawn: its worker is being killed; it no
  // longer goes back to the queue.
  const bool stopping = request->stop != WorkerRequest::Stop::None;
  request->stop = how;
  if (how == WorkerRequest::Stop::Withdrawn) {
    if (m_workerByKey.value(request->key) == request)
      m_workerByKey.remove(request->key);
    finishRun(request->done, RunResult::Withdrawn); // answered at once
  }
  if (stopping)
    return;
  if (!request->sent || !m_worker) {
    endPending(RunResult::Withdrawn); // not with the worker yet (it is starting): nothing to stop
    return;
  }
  // The worker cannot be told to drop a request: it is killed (its
  // conversion child dies with it), its partial file removed when its end
  // is seen, and the next request starts a fresh worker. Its turn stays
  // taken until then, so that nothing is written to the dying process.
  m_replyTimer->stop();
  m_worker->kill();
}

void WicConverter::displaceForCurrent()
{
  const WorkerRequestPtr held = m_pending;
  if (!held || held->stop != WorkerRequest::Stop::None || held->job == 0)
    return;
  const std::optional<JobClass> heldClass = m_conversionRuns.classOf(held->job);
  if (!heldClass || *heldClass == JobClass::Current)
    return;
  const bool currentWaits =
      std::any_of(m_workerByKey.cbegin(), m_workerByKey.cend(), [this](const WorkerRequestPtr &request) {
        return m_conversionRuns.isQueued(request->job) &&
               m_conversionRuns.classOf(request->job) == std::optional<JobClass>(JobClass::Current);
      });
  if (currentWaits)
    stopPending(WorkerRequest::Stop::Displaced);
}

std::optional<QByteArray> WicConverter::requestLine(const WorkerRequest &request,
                                                    std::unique_ptr<ScratchFolder> &link)
{
  std::optional<QByteArray> line = sourceLine(request, link);
  if (line && request.maxSide > 0)
    line->prepend('|' + QByteArray::number(request.maxSide) + '|'); // reduced: "|side|source|destination"
  return line;
}

std::optional<QByteArray> WicConverter::sourceLine(const WorkerRequest &request,
                                                   std::unique_ptr<ScratchFolder> &link)
{
  if (std::optional<QByteArray> line = workerRequestLine(request.source, request.destination))
    return line;
  // A source path holding "|" or a line break (possible on Linux) is reached
  // through a link of a plain name in a private scratch folder of the cache.
  // Made only now that the request is sent, so that its age stays within
  // what openCacheFolder leaves to a running viewer.
  link = ScratchFolder::create(m_dir);
  if (!link)
    return std::nullopt;
  const std::optional<QString> linked = link->link(QStringLiteral("source"), request.source);
  if (!linked)
    return std::nullopt;
  return workerRequestLine(*linked, request.destination);
}

void WicConverter::onWorkerOutput(QProcess *process)
{
  const QByteArray output = process->readAllStandardOutput();
  if (process != m_worker)
    return;
  for (const ReplyLine &line : m_replies->feed(output))
    onReply(line);
}

void WicConverter::onReply(const std::optional<QString> &line)
{
  // A reply with no request sent is ignored, and so is one for a request
  // being stopped: its worker is being killed.
  if (!m_pending || !m_pending->sent || m_pending->stop != WorkerRequest::Stop::None)
    return;
  endPending(isSuccessReply(line) ? RunResult::Converted : RunResult::Failed);
}

void WicConverter::onWorkerExit(QProcess *process)
{
  process->deleteLater();
  if (process != m_worker)
    return;
  m_worker = nullptr; // before the last replies, so that nothing is sent to it
  QList<ReplyLine> lines = m_replies->feed(process->readAllStandardOutput());
  if (std::optional<ReplyLine> last = m_replies->finish())
    lines.append(*last);
  m_replies.reset();
  for (const ReplyLine &line : lines)
    onReply(line);
  // Killed (silent too long, stopped, or from outside) or dead: not the
  // file's fault. The next request starts a fresh worker.
  if (m_pending)
    endPending(RunResult::Interrupted);
}

int WicConverter::workerRequestsQueued() const
{
  return int(std::count_if(m_workerByKey.cbegin(), m_workerByKey.cend(), [this](const WorkerRequestPtr &request) {
    return m_conversionRuns.isQueued(request->job);
  }));
}

void WicConverter::failWorkerRequests()
{
  // The request waiting for this start ends; those queued behind it try a
  // start of their own when their turn comes.
  if (m_pending && !m_pending->sent)
    endPending(RunResult::Interrupted);
}
