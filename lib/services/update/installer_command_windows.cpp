/*
 * Builds the rundll32 command for the link and starts it detached.
 */
#include "services/update/installer_command.h"

void openInstallerLink(const QUrl &installer) { startDetached(installerOpenCommand(installer)); }
