// The converter's imaging worker: starting it, its request queue, its
// replies and its end.

#include "services/conversion/wic_converter.h"

#include "core/async.h"
#include "core/when_finished.h"
#include "services/conversion/cache_folder.h"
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
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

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
  // interface thread; the worker starts once the folder is ready.
  const QString folder = m_dir;
  const std::chrono::milliseconds staleAge = staleAgeFor(m_timeLimit);
  const QFuture<bool> opening =
      QtConcurrent::run([folder, staleAge] { return openCacheFolder(folder, staleAge); });
  whenFinished(opening, this, [this](const QFuture<bool> &done) {
    if (done.result()) {
      startWorkerProcess();
      return;
    }
    endStart("cannot create the conversion cache folder", ConversionFailure::CacheUnavailable);
    failQueue(); // nothing could serve them; the next request tries again
  });
}

void WicConverter::startWorkerProcess()
{
  auto *process = new QProcess(this);
  process->setProgram(m_command.program);
  process->setArguments(m_command.arguments);
  // Its error output carries nothing of the protocol and must never fill up.
  process->setStandardErrorFile(QProcess::nullDevice());
  makeChildFilesPrivate(*process);
  // Known once it runs: its temporary file is named after it.
  auto pid = std::make_shared<qint64>(0);
  connect(process, &QProcess::started, this, [this, process, pid] {
    *pid = process->processId();
    m_worker = process;
    m_replies = std::make_unique<ReplyLineSplitter>();
    endStart(nullptr); // resumes the conversions waiting for the worker
    next();
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
      return; // a crash also ends in finished()
    process->deleteLater();
    endStart("cannot start the imaging worker", ConversionFailure::CannotConvert);
    failQueue();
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

QFuture<WicConverter::RunResult> WicConverter::enqueue(QString key, QString source, QString destination)
{
  auto done = std::make_shared<QPromise<RunResult>>();
  done->start();
  m_queue.push_back({std::move(key), std::move(source), std::move(destination), done});
  next();
  return done->future();
}

void WicConverter::next()
{
  while (!m_pending && !m_queue.empty()) {
    if (!m_worker) {
      ensureWorkerForQueue();
      return;
    }
    // The image on screen first, thumbnails last; otherwise in arrival order.
    const auto chosen =
        std::min_element(m_queue.begin(), m_queue.end(), [this](const Request &a, const Request &b) {
          return urgencyOf(a.key) < urgencyOf(b.key);
        });
    Request request = std::move(*chosen);
    m_queue.erase(chosen);
    std::unique_ptr<ScratchFolder> link;
    const std::optional<QByteArray> line = requestLine(request, link);
    if (!line) {
      finishRun(request.done, RunResult::Failed); // never sent: it would shift every later reply
      continue;
    }
    m_pending = request.done;
    m_pendingLink = std::move(link);
    m_worker->write(*line);
    m_replyTimer->start(2 * m_timeLimit);
  }
}

std::optional<QByteArray> WicConverter::requestLine(const Request &request,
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

void WicConverter::ensureWorkerForQueue()
{
  // Queued requests are served by a new worker at once rather than waiting
  // for some later conversion to start one; a start that fails fails them.
  if (!m_queue.empty() && !m_worker && !m_starting)
    launchWorker();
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
  if (const RunCompletion pending = std::exchange(m_pending, nullptr)) {
    m_replyTimer->stop();
    m_pendingLink.reset();
    finishRun(pending, isSuccessReply(line) ? RunResult::Converted : RunResult::Failed);
  }
  next(); // a reply with no request pending is otherwise ignored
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
  m_replyTimer->stop();
  m_pendingLink.reset();
  // Killed (silent too long, or from outside) or dead: not the file's fault.
  if (const RunCompletion pending = std::exchange(m_pending, nullptr))
    finishRun(pending, RunResult::Interrupted);
  ensureWorkerForQueue();
}

void WicConverter::failQueue()
{
  std::deque<Request> failed = std::exchange(m_queue, {});
  for (const Request &request : failed)
    finishRun(request.done, RunResult::Interrupted);
}
