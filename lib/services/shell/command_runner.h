#pragma once
// Starting a child process without blocking the interface thread.
//
// Concurrency policy: call from a thread with an event loop (the interface
// thread); the process object lives there and the returned future finishes
// there when the process ends. Nothing ever waits for the process.

#include "services/shell/windows_command_lines.h"

#include <QByteArray>
#include <QFuture>

/// Runs the program with its separate arguments (no shell), in the program's
/// working folder and environment; its output is discarded. The future holds
/// the exit code (-1 when the program crashed) and fails with an exception
/// when the program cannot be started.
QFuture<int> runCommand(const CommandLine &command);

struct CommandOutput
{
  int exitCode = -1;
  QByteArray standardOutput;
};

/// As runCommand, keeping the standard output.
QFuture<CommandOutput> runCommandForOutput(const CommandLine &command);
