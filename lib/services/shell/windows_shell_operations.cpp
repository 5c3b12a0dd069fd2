// Concurrency policy: each operation is a coroutine over its child process;
// the interface thread never waits for it. A program that cannot be started
// fails the returned future.

#include "services/shell/windows_shell_operations.h"

#include "core/async.h"
#include "services/shell/command_runner.h"
#include "services/shell/windows_command_lines.h"
#include "services/rotation/rotate_on_disk.h"

#include <QFileInfo>

QFuture<bool> WindowsShellOperations::sendToRecycleBin(const QString &path)
{
  const QString file = path; // the caller's string may be gone when the process ends
  const int code = co_await runCommand(recycleBinCommand(file));
  co_return code == 0 && !QFileInfo::exists(file);
}

QFuture<bool> WindowsShellOperations::setWallpaper(const QString &path)
{
  int code = -1;
  try {
    code = co_await runCommand(wallpaperCommand(path));
  } catch (...) {
    co_return false; // PowerShell could not be started
  }
  co_return code == 0;
}

QFuture<void> WindowsShellOperations::showInExplorer(const QString &path)
{
  co_await runCommand(explorerSelectCommand(path));
}

QFuture<void> WindowsShellOperations::openWith(const QString &path)
{
  co_await runCommand(openWithCommand(path));
}

QFuture<void> WindowsShellOperations::rotateOnDisk(const QString &path, qint64 quarterTurns)
{
  return ::rotateOnDisk(path, quarterTurns);
}
