#pragma once

#include <QStringList>

/// The program after the process entry: loads the settings, prepares and
/// shows the frameless window, opens the start-up path and runs the event
/// loop. Needs a QApplication. Returns 1 when the window cannot be created;
/// once the window is closed it ends the process itself with code 0, without
/// waiting for work that only reads (see core/file_writes.h).
int runApp(const QStringList &arguments);
