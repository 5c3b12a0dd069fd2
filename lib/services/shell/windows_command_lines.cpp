/*
 * Builds the Windows command lines as a program plus separate arguments, without running anything.
 * The two PowerShell commands embed the path in script text, so it must pass through
 * powershellQuoted; the Explorer and rundll32 ones hand it over as an argument of its own,
 * unquoted.
 */
#include "services/shell/windows_command_lines.h"

QString powershellQuoted(const QString &path)
{
  QString quoted;
  // Room for the path and its two enclosing quotes; each doubled character adds one more.
  quoted.reserve(path.size() + 2);
  quoted += u'\'';
  for (const QChar c : path) {
    const char16_t unit = c.unicode();
    // The typographic quotes count too: left single, any of them would end the string early and
    // the rest of the path would be read as script.
    if (unit == u'\'' || (unit >= 0x2018 && unit <= 0x201B))
      quoted += c; // doubled: PowerShell reads each of these as a single quote
    quoted += c;
  }
  quoted += u'\'';
  return quoted;
}

CommandLine recycleBinCommand(const QString &path)
{
  const QString command =
      QStringLiteral("Add-Type -AssemblyName Microsoft.VisualBasic; "
                     "[Microsoft.VisualBasic.FileIO.FileSystem]::DeleteFile(")
      + powershellQuoted(path) + QStringLiteral(", 'OnlyErrorDialogs', 'SendToRecycleBin')");
  return {QStringLiteral("powershell"), {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), command}};
}

CommandLine wallpaperCommand(const QString &path)
{
  // The C# source sits inside a PowerShell single-quoted string, so it must not contain a single
  // quote itself. CharSet.Unicode passes the path as UTF-16, which keeps characters outside the
  // ANSI code page.
  const QString command =
      QStringLiteral("Add-Type -TypeDefinition 'using System.Runtime.InteropServices; "
                     "public class WP { [DllImport(\"user32.dll\", CharSet=CharSet.Unicode)] "
                     "public static extern int SystemParametersInfo(int a, int b, string c, int d); }'; "
                     "[WP]::SystemParametersInfo(20, 0, ")
      + powershellQuoted(path) + QStringLiteral(", 3)");
  return {QStringLiteral("powershell"), {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), command}};
}

CommandLine explorerSelectCommand(const QString &path)
{
  return {QStringLiteral("explorer"), {QStringLiteral("/select,"), path}};
}

CommandLine openWithCommand(const QString &path)
{
  return {QStringLiteral("rundll32"), {QStringLiteral("shell32.dll,OpenAs_RunDLL"), path}};
}
