#pragma once
// The command line that starts the imaging worker. Both platforms' commands
// are plain functions compiled everywhere, so tests check the Windows one
// exactly (against a stand-in "powershell" first on PATH).

#include <QString>
#include <QStringList>

struct WorkerCommand
{
  QString program;       ///< a bare name is looked up on PATH
  QStringList arguments; ///< passed as separate arguments, never through a shell
};

/// The PowerShell script that converts one "source|destination" line at a
/// time with the Windows imaging classes and answers "OK" or "ERR".
QString windowsWorkerScript();

/// powershell -NoProfile -NonInteractive -Command <script>
WorkerCommand windowsWorkerCommand();

/// Our own converter program, beside the executable in appDir.
WorkerCommand linuxWorkerCommand(const QString &appDir);
