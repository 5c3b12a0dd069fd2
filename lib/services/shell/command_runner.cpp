/*
 * Runs a child process and reports its end through a future. Both public functions go through
 * startProcess and differ only in whether standard output is kept and how the result is built.
 * Either finished or a failed start settles the promise and releases the process object.
 */
#include "services/shell/command_runner.h"

#include <QProcess>
#include <QPromise>

#include <memory>
#include <stdexcept>

namespace {

template <typename T, typename MakeResult>
QFuture<T> startProcess(const CommandLine &command, bool keepOutput, MakeResult makeResult)
{
  // Shared because QPromise cannot be copied and both handlers need it after this function
  // returns.
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  auto *process = new QProcess;
  process->setProgram(command.program);
  process->setArguments(command.arguments);
  process->setStandardInputFile(QProcess::nullDevice());
  if (!keepOutput)
    process->setStandardOutputFile(QProcess::nullDevice());
  // Error output is never read: sending it nowhere keeps a chatty child from
  // filling the pipe and stalling.
  process->setStandardErrorFile(QProcess::nullDevice());

  QObject::connect(process, &QProcess::finished, process,
                   [process, promise, makeResult](int code, QProcess::ExitStatus status) {
                     // Builds the result before deleteLater, while the process can still be read.
                     promise->addResult(makeResult(process, status == QProcess::NormalExit ? code : -1));
                     promise->finish();
                     process->deleteLater();
                   });
  // QProcess emits no finished signal after a failed start, so the future must be ended here.
  QObject::connect(process, &QProcess::errorOccurred, process, [process, promise](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
      return; // a crash is reported by finished()
    promise->setException(std::make_exception_ptr(
        std::runtime_error("cannot start " + process->program().toStdString())));
    promise->finish();
    process->deleteLater();
  });
  // Started after both connections, so an early failure is not missed.
  process->start();
  return promise->future();
}

} // namespace

QFuture<int> runCommand(const CommandLine &command)
{
  return startProcess<int>(command, false, [](QProcess *, int code) { return code; });
}

QFuture<CommandOutput> runCommandForOutput(const CommandLine &command)
{
  return startProcess<CommandOutput>(command, true, [](QProcess *process, int code) {
    return CommandOutput{code, process->readAllStandardOutput()};
  });
}
