#pragma once
// The shell operations as Windows does them: the Windows programs started
// with the exact command lines of windows_command_lines.h. Compiled on every
// platform (it needs nothing but Qt), so that tests elsewhere can run it
// against stand-in programs; systemShell() returns it on Windows only.

#include "services/shell/shell_operations.h"

class WindowsShellOperations final : public ShellOperations
{
public:
  QFuture<bool> sendToRecycleBin(const QString &path) override;
  QFuture<bool> setWallpaper(const QString &path) override;
  QFuture<void> showInExplorer(const QString &path) override;
  QFuture<void> openWith(const QString &path) override;
  QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns) override;
};
