#pragma once

#include <QStringList>

/// The program after the process entry: loads the settings, prepares and
/// shows the frameless window, opens the start-up path and runs the event
/// loop. Needs a QApplication. Returns 0 once the window is closed, 1 when
/// the window cannot be created.
int runApp(const QStringList &arguments);
