/*
 * Turns a link into a program with separate arguments, percent-encoding it so it holds no spaces,
 * and launches such commands detached.
 */
#include "services/update/installer_command.h"

#include <QProcess>

CommandLine installerOpenCommand(const QUrl &installer)
{
  return {QStringLiteral("rundll32"),
          {QStringLiteral("url.dll,FileProtocolHandler"), installer.toString(QUrl::FullyEncoded)}};
}

bool startDetached(const CommandLine &command)
{
  return QProcess::startDetached(command.program, command.arguments);
}
