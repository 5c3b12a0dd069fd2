#pragma once
// How the installer's link is handed to the system. The program never runs
// anything it downloaded: the link goes to the default browser, which
// downloads the installer for the user to run.

#include "services/shell/windows_command_lines.h"

#include <QUrl>

/// Windows: "rundll32" with "url.dll,FileProtocolHandler" and the link, which
/// opens the link in the default browser.
CommandLine installerOpenCommand(const QUrl &installer);

/// Starts the command without waiting for it; false when it could not start.
bool startDetached(const CommandLine &command);

/// Opens the installer's link with the platform's means (Windows: the
/// command above; Linux: the desktop's URL handler). Does not wait.
void openInstallerLink(const QUrl &installer);
