// heif-dec runs: each in a scratch folder of its own, at most one per core,
// the most urgent class first. Interface thread only, like the rest of the
// service.

#include "services/conversion/wic_converter.h"

#include "core/async.h"
#include "services/conversion/converter_platform.h"
#include "services/conversion/scratch_folder.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

QFuture<WicConverter::RunResult> WicConverter::heifDecode(QString key, QString source, QString destination)
{
  // Only a regular file (or a link to one) is handed over: heif-dec would
  // wait for ever on a pipe and read a device to its end.
  if (!QFileInfo::exists(m_heifDec) || !QFileInfo(source).isFile())
    return readyFuture(RunResult::Failed);
  // heif-dec writes into a scratch folder: a file holding several images
  // gives numbered PNGs in place of the one asked for, and a heif-dec killed
  // mid-write leaves half a PNG; neither may reach the cache.
  const std::shared_ptr<ScratchFolder> scratch = ScratchFolder::create(m_dir);
  if (!scratch)
    return readyFuture(RunResult::Interrupted); // the cache folder cannot be written now
  const QString output = QStringLiteral("decoded.png");
  auto done = std::make_shared<QPromise<RunResult>>();
  done->start();
  auto *process = new QProcess(this);
  process->setProgram(m_heifDec);
  // A relative path starting with "-" would read as an option.
  const QString argument = source.startsWith(u'-') ? QFileInfo(source).absoluteFilePath() : source;
  process->setArguments({argument, scratch->file(output)});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  makeChildFilesPrivate(*process);
  m_decoders.insert(process, {done, scratch});
  auto timedOut = std::make_shared<bool>(false);
  auto started = std::make_shared<bool>(false);
  auto end = [this, process, output, destination, started](RunResult result) {
    const HeifRun run = m_decoders.take(process);
    if (!run.done)
      return;
    process->deleteLater();
    if (*started) {
      --m_heifRunning;
      startHeifRuns();
    }
    if (result != RunResult::Converted) {
      run.scratch->remove(); // with whatever else heif-dec wrote
      finishRun(run.done, result);
      return;
    }
    // Checked, flushed and moved off the interface thread: a PNG of tens of
    // megabytes takes a while to reach the disk.
    QFuture<bool> moving = QtConcurrent::run([scratch = run.scratch, output, destination] {
      const bool moved = scratch->moveOut(output, destination);
      scratch->remove();
      return moved;
    });
    whenFinished(moving, this, [done = run.done](const QFuture<bool> &moved) {
      finishRun(done, moved.result() ? RunResult::Converted : RunResult::Incomplete);
    });
  };
  connect(process, &QProcess::finished, this, [end, timedOut](int code, QProcess::ExitStatus status) {
    if (*timedOut)
      end(RunResult::Interrupted);
    else
      end(status == QProcess::NormalExit && code == 0 ? RunResult::Converted : RunResult::Failed);
  });
  connect(process, &QProcess::errorOccurred, this, [end](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      end(RunResult::Failed);
  });
  // Killed after the time limit: tried again the next time the picture is shown.
  connect(process, &QProcess::started, process, [process, timedOut, limit = m_timeLimit] {
    QTimer::singleShot(limit, process, [process, timedOut] {
      *timedOut = true;
      process->kill();
    });
  });
  m_heifWaiting.push_back({std::move(key), process, std::move(started)});
  startHeifRuns();
  return done->future();
}

namespace {

// Lower goes first.
int urgency(ConversionPriority priority)
{
  switch (priority) {
  case ConversionPriority::Current: return 0;
  case ConversionPriority::Preload: return 1;
  case ConversionPriority::Thumbnail: return 2;
  }
  return 2;
}

} // namespace

int WicConverter::urgencyOf(const QString &key) const
{
  return urgency(m_running.value(key, ConversionPriority::Thumbnail));
}

void WicConverter::startHeifRuns()
{
  // A run that fails to start ends inside start() and calls us again.
  if (m_startingHeifRuns)
    return;
  m_startingHeifRuns = true;
  while (m_heifRunning < m_heifLimit && !m_heifWaiting.empty()) {
    // The most urgent class first (it may have risen while waiting), then in arrival order.
    const auto chosen = std::min_element(m_heifWaiting.begin(), m_heifWaiting.end(),
                                         [this](const WaitingHeifRun &a, const WaitingHeifRun &b) {
                                           return urgencyOf(a.key) < urgencyOf(b.key);
                                         });
    const WaitingHeifRun run = *chosen;
    m_heifWaiting.erase(chosen);
    ++m_heifRunning;
    *run.started = true;
    run.process->start();
  }
  m_startingHeifRuns = false;
}

