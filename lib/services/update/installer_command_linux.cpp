/*
 * Hands the link to the desktop's own URL handler, so no command line is built.
 */
#include "services/update/installer_command.h"

#include <QDesktopServices>

void openInstallerLink(const QUrl &installer) { QDesktopServices::openUrl(installer); }
