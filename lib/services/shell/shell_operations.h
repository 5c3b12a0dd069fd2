#pragma once
// Operations on the real system for the current image: trash, wallpaper,
// show in the file manager, "Open with". On Windows they run the Windows
// programs with the exact command lines built in windows_command_lines.h;
// elsewhere the desktop's own equivalents. The viewer holds a
// ShellOperations so tests can substitute a recording one.

#include <QFuture>
#include <QString>

class ShellOperations
{
public:
  virtual ~ShellOperations() = default;
  /// True only when the file is gone afterwards; waits for the deletion.
  virtual QFuture<bool> sendToRecycleBin(const QString &path) = 0;
  /// True when the desktop took the picture as its wallpaper; false on a
  /// desktop whose wallpaper setting is unknown, when a program cannot be
  /// started or ends in failure. Never fails with an exception.
  virtual QFuture<bool> setWallpaper(const QString &path) = 0;
  virtual QFuture<void> showInExplorer(const QString &path) = 0;
  virtual QFuture<void> openWith(const QString &path) = 0;
  /// Writes the image turned by (quarterTurns AND 3) clockwise quarter turns
  /// back into the file, as the viewer shows it (a damaged animation as far
  /// as it plays). Either the file is written turned, or the future fails and
  /// the file is left as it was: when the path is not a regular file, cannot
  /// be read or written, when the content cannot be decoded, when its
  /// declared size is over the pixel bound or the rotation's memory budget,
  /// when encoding fails, or when its images cannot all be held by the
  /// format its extension names.
  virtual QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns) = 0;
};

/// The running system's operations (the process-wide instance).
ShellOperations &systemShell();
