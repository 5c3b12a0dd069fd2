#pragma once
// Builds the viewer as the application root's home: the in-window
// confirmation dialog, the viewer state (loading the start-up path) and the
// page, all owned by the root.

#include <optional>

#include <QString>

class ZalbApp;
class WindowControl;
class Settings;
class ViewerPage;

ViewerPage *addViewerHome(ZalbApp &root, const std::optional<QString> &startupPath, WindowControl &window,
                          Settings &settings);
