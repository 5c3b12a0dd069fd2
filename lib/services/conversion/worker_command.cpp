/*
 * Builds the program and arguments that launch a converter: on Windows a PowerShell loop passed
 * inline as one argument, on Linux an executable path with no arguments.
 */
#include "services/conversion/worker_command.h"

QString windowsWorkerScript()
{
  // The split limit of 2 keeps later bars in the destination: "a.tif|b|c.png" gives "a.tif" and
  // "b|c.png". Each reply is flushed at once, since a caller waiting for it would otherwise stall
  // on buffered output.
  static const char *const lines[] = {
      "Add-Type -AssemblyName PresentationCore",
      "while ($true) {",
      "  $line = [Console]::In.ReadLine()",
      "  if ($line -eq $null) { break }",
      "  $parts = $line -split '\\|', 2",
      "  try {",
      "    $dec = [System.Windows.Media.Imaging.BitmapDecoder]::Create([Uri]$parts[0], "
      "[System.Windows.Media.Imaging.BitmapCreateOptions]::None, "
      "[System.Windows.Media.Imaging.BitmapCacheOption]::OnLoad)",
      "    $enc = New-Object System.Windows.Media.Imaging.PngBitmapEncoder",
      "    $enc.Frames.Add([System.Windows.Media.Imaging.BitmapFrame]::Create($dec.Frames[0]))",
      "    $fs = [System.IO.File]::Create($parts[1]); $enc.Save($fs); $fs.Close()",
      "    [Console]::Out.WriteLine('OK'); [Console]::Out.Flush()",
      "  } catch { [Console]::Out.WriteLine('ERR'); [Console]::Out.Flush() }",
      "}",
  };
  QString script;
  // Literals with no comma between them are one element, so the long Create call stays on one
  // script line.
  for (const char *line : lines)
    script += QString::fromLatin1(line) + u'\n';
  return script;
}

WorkerCommand windowsWorkerCommand()
{
  return {QStringLiteral("powershell"),
          {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
           windowsWorkerScript()}};
}

WorkerCommand linuxWorkerCommand(const QString &appDir)
{
  return {appDir + QStringLiteral("/quelt_zalb_worker"), {}};
}
