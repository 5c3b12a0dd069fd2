#include "services/conversion/wic_converter.h"

#include "core/async.h"
#include "services/conversion/cache_key.h"
#include "services/conversion/conversion_list.h"
#include "services/conversion/converter_platform.h"
#include "services/conversion/worker_protocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <stdexcept>
#include <utility>

namespace {

class ConverterSetupError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

void complete(const std::shared_ptr<QPromise<bool>> &completion, bool value)
{
  completion->addResult(value);
  completion->finish();
}

void fail(const std::shared_ptr<QPromise<void>> &promise, const char *what)
{
  promise->setException(std::make_exception_ptr(ConverterSetupError(what)));
  promise->finish();
}

} // namespace

WicConverter &WicConverter::instance()
{
  // Never destroyed: when the program ends the worker sees its input close
  // and leaves after the file in hand, rather than being killed mid-write.
  static WicConverter *const service = [] {
    const QString appDir = QCoreApplication::applicationDirPath();
    return new WicConverter(platformWorkerCommand(appDir), conversionCacheFolder(), heifDecoderPath(appDir));
  }();
  return *service;
}

WicConverter::WicConverter(WorkerCommand worker, QString cacheFolder, QString heifDecoder, QObject *parent)
    : QObject(parent), m_command(std::move(worker)), m_dir(std::move(cacheFolder)),
      m_heifDec(std::move(heifDecoder))
{
}

WicConverter::~WicConverter()
{
  // Stop listening before the child processes go, then let every waiting
  // conversion end (with none) from the event loop, where it finds us gone.
  const QList<QProcess *> processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
  for (QProcess *process : processes)
    disconnect(process, nullptr, this, nullptr);
  QList<Completion> open = m_decoders.values();
  if (m_pending)
    open.append(m_pending);
  for (const Request &request : m_queue)
    open.append(request.done);
  if (QCoreApplication *app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app,
        [open, starting = m_startWaiters] {
          for (const Completion &completion : open)
            complete(completion, false);
          for (const auto &waiter : starting)
            fail(waiter, "conversion service destroyed");
        },
        Qt::QueuedConnection);
  }
  for (QProcess *process : processes) {
    process->kill();
    process->waitForFinished(2000);
  }
}

QFuture<std::optional<QString>> WicConverter::displayPath(const QString &path)
{
  if (!needsConversion(path))
    return readyFuture<std::optional<QString>>(path);
  const QString key = conversionCacheKey(path);
  if (const auto known = m_conversions.constFind(key); known != m_conversions.constEnd())
    return known->get();
  const SharedFuture<std::optional<QString>> conversion(convert(path, key));
  m_conversions.insert(key, conversion);
  return conversion.get();
}

QFuture<std::optional<QString>> WicConverter::convert(QString source, QString key)
{
  const QPointer<WicConverter> self(this);
  // The worker is started even when the PNG turns out to be cached, so that
  // it is ready by the time the cache and heif-dec have been tried. A start
  // that fails ends this conversion with its error.
  co_await start();
  if (!self)
    co_return std::nullopt;
  const QString destination = m_dir + u'/' + cacheFileName(key);
  if (QFileInfo::exists(destination))
    co_return destination; // converted by this run or an earlier one
  if (isHeifPath(source)) {
    const bool decoded = co_await heifDecode(source, destination);
    if (!self)
      co_return std::nullopt;
    if (decoded)
      co_return destination;
  }
  const bool converted = co_await enqueue(source, destination);
  if (converted && QFileInfo::exists(destination))
    co_return destination;
  // A converter that failed or died may have left a truncated file, which a
  // later run would find by its name and take for this image.
  QFile::remove(destination);
  co_return std::nullopt;
}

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
  if (!ensureCacheFolder(m_dir)) {
    endStart("cannot create the conversion cache folder");
    failQueue(); // nothing could serve them; the next request tries again
    return;
  }
  m_starting = true;
  auto *process = new QProcess(this);
  process->setProgram(m_command.program);
  process->setArguments(m_command.arguments);
  // Its error output carries nothing of the protocol and must never fill up.
  process->setStandardErrorFile(QProcess::nullDevice());
  connect(process, &QProcess::started, this, [this, process] {
    m_worker = process;
    m_replies = std::make_unique<ReplyLineSplitter>();
    endStart(nullptr); // resumes the conversions waiting for the worker
    next();
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
      return; // a crash also ends in finished()
    process->deleteLater();
    endStart("cannot start the imaging worker");
    failQueue();
  });
  connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { onWorkerOutput(process); });
  connect(process, &QProcess::finished, this, [this, process] { onWorkerExit(process); });
  process->start();
}

void WicConverter::endStart(const char *error)
{
  m_starting = false;
  const auto waiters = std::exchange(m_startWaiters, {});
  for (const auto &waiter : waiters) {
    if (error)
      fail(waiter, error);
    else
      waiter->finish();
  }
}

QFuture<bool> WicConverter::heifDecode(QString source, QString destination)
{
  if (!QFileInfo::exists(m_heifDec))
    return readyFuture(false);
  auto done = std::make_shared<QPromise<bool>>();
  done->start();
  auto *process = new QProcess(this);
  process->setProgram(m_heifDec);
  process->setArguments({source, destination});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  m_decoders.insert(process, done);
  auto end = [this, process, destination](bool succeeded) {
    const Completion completion = m_decoders.take(process);
    if (!completion)
      return;
    process->deleteLater();
    complete(completion, succeeded && QFileInfo::exists(destination));
  };
  connect(process, &QProcess::finished, this, [end](int code, QProcess::ExitStatus status) {
    end(status == QProcess::NormalExit && code == 0);
  });
  connect(process, &QProcess::errorOccurred, this, [end](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      end(false);
  });
  process->start();
  return done->future();
}

QFuture<bool> WicConverter::enqueue(QString source, QString destination)
{
  std::optional<QByteArray> line = workerRequestLine(source, destination);
  if (!line)
    return readyFuture(false); // never sent: it would shift every later reply
  auto done = std::make_shared<QPromise<bool>>();
  done->start();
  m_queue.push_back({std::move(*line), done});
  next();
  return done->future();
}

void WicConverter::next()
{
  if (m_pending || m_queue.empty())
    return;
  if (!m_worker) {
    ensureWorkerForQueue();
    return;
  }
  Request request = std::move(m_queue.front());
  m_queue.pop_front();
  m_pending = request.done;
  m_worker->write(request.line);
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
  if (const Completion pending = std::exchange(m_pending, nullptr))
    complete(pending, isSuccessReply(line));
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
  if (const Completion pending = std::exchange(m_pending, nullptr))
    complete(pending, false);
  ensureWorkerForQueue();
}

void WicConverter::failQueue()
{
  std::deque<Request> failed = std::exchange(m_queue, {});
  for (const Request &request : failed)
    complete(request.done, false);
}
