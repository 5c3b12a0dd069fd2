// heif-dec and heif-thumbnailer runs: each in a scratch folder of its own,
// started by the service's JobScheduler (at most one per core, the most
// urgent class first, thumbnails on every core but one), withdrawn when no
// longer wanted. Interface thread only, like the rest of the service.

#include "services/conversion/wic_converter.h"

#include "core/async.h"
#include "services/conversion/converter_platform.h"
#include "services/conversion/scratch_folder.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

QFuture<WicConverter::RunResult> WicConverter::heifDecode(QString key, QString source, QString destination)
{
  return heifRun(std::move(key), m_heifDec, {}, std::move(source), std::move(destination));
}

QFuture<WicConverter::RunResult> WicConverter::heifRun(QString key, QString program, QStringList options,
                                                       QString source, QString destination)
{
  // Only a regular file (or a link to one) is handed over, as its facts
  // read off the interface thread said: heif-dec would wait for ever on a
  // pipe and read a device to its end.
  if (!QFileInfo::exists(program))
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
  process->setProgram(program);
  // A relative path starting with "-" would read as an option.
  const QString argument = source.startsWith(u'-') ? QFileInfo(source).absoluteFilePath() : source;
  process->setArguments(options + QStringList{argument, scratch->file(output)});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // heif-thumbnailer only ever makes strip thumbnails; a heif-dec run may
  // become the picture on screen's (a preload, a thumbnail's fallback).
  prepareChildProcess(*process, program == m_heifThumbnailer ? ChildPriority::Background : ChildPriority::Normal);
  m_decoders.insert(process, {done, scratch});
  // How a run that ends was stopped: by the time limit, or withdrawn.
  auto timedOut = std::make_shared<bool>(false);
  auto withdrawn = std::make_shared<bool>(false);
  auto started = std::make_shared<bool>(false);
  // Known once submit returns; a run may end inside it (a start that fails).
  auto jobId = std::make_shared<JobScheduler::JobId>(0);
  auto endedInSubmit = std::make_shared<bool>(false);
  auto end = [this, process, output, destination, key, started, jobId, endedInSubmit](RunResult result) {
    const HeifRun run = m_decoders.take(process);
    if (!run.done)
      return;
    process->deleteLater();
    if (*jobId != 0 && m_heifJobs.value(key) == *jobId)
      m_heifJobs.remove(key);
    if (*started) {
      if (*jobId != 0)
        m_conversionRuns.finished(*jobId); // starts the next run
      else
        *endedInSubmit = true;
    }
    if (result != RunResult::Converted) {
      run.scratch->remove(); // with whatever else the run wrote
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
  connect(process, &QProcess::finished, this,
          [end, timedOut, withdrawn](int code, QProcess::ExitStatus status) {
            if (*withdrawn)
              end(RunResult::Withdrawn);
            else if (*timedOut)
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
  const QPointer<QProcess> guarded(process);
  JobScheduler::Job job(jobClassOf(key));
  job.start = [process, started](const CancelToken &) {
    *started = true;
    process->start();
  };
  job.withdrawn = [end, withdrawn] {
    *withdrawn = true;
    end(RunResult::Withdrawn);
  };
  job.stop = [guarded, withdrawn] {
    *withdrawn = true;
    if (guarded && guarded->state() != QProcess::NotRunning)
      guarded->kill(); // its end removes the scratch folder
  };
  const JobScheduler::JobId id = m_conversionRuns.submit(std::move(job));
  *jobId = id;
  if (*endedInSubmit)
    m_conversionRuns.finished(id);
  else if (m_decoders.contains(process))
    m_heifJobs.insert(key, id);
  return done->future();
}

JobClass WicConverter::jobClassOf(const QString &key) const
{
  switch (m_running.value(key, ConversionPriority::Thumbnail)) {
  case ConversionPriority::Current: return JobClass::Current;
  case ConversionPriority::Preload: return JobClass::PreloadConversion;
  case ConversionPriority::Thumbnail: return JobClass::Thumbnail;
  }
  return JobClass::Thumbnail;
}

