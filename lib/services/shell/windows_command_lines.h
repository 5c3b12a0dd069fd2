#pragma once
// The exact command lines of the Windows shell operations. Plain functions,
// compiled on every platform so that they can be checked anywhere.

#include <QString>
#include <QStringList>

/// A program name (found through the system's program search) and its
/// separate arguments; never passed through a command interpreter.
struct CommandLine
{
  QString program;
  QStringList arguments;
  bool operator==(const CommandLine &) const = default;
};

/// A path as a PowerShell single-quoted string: every character PowerShell
/// reads as a single quote (U+0027, U+2018..U+201B) is doubled.
QString powershellQuoted(const QString &path);

/// PowerShell moving the file to the Recycle Bin (only error dialogs shown).
CommandLine recycleBinCommand(const QString &path);
/// PowerShell calling SystemParametersInfo(SPI_SETDESKWALLPAPER) with the path.
CommandLine wallpaperCommand(const QString &path);
/// Explorer showing the file selected in its folder.
CommandLine explorerSelectCommand(const QString &path);
/// The shell's "Open with" chooser for the file.
CommandLine openWithCommand(const QString &path);
