#pragma once
// The start-up sequence: window preparation, centring and the choice of the
// path to open. Plain functions over the window-control and screen-query
// interfaces, so tests drive them with recording fakes.

#include "platform/screen_query.h"
#include "platform/window_control.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

inline constexpr QSizeF kRestoredWindowSize{1300, 860};
inline constexpr QSizeF kMinimumWindowSize{900, 600};
inline const QString kProductName = QStringLiteral("QUELT ZALB");

/// The first argument naming an existing image file (by extension) or an
/// existing folder; when none does, the first argument the system refuses
/// as too long (the viewer then says it cannot open it); else none.
std::optional<QString> chooseStartupPath(const QStringList &arguments);

/// Where a window of the given size goes: centred on the work area of the
/// first display containing the pointer, else of the primary display, else
/// of the first display. None when there is no display at all.
std::optional<QPointF> centredPosition(const QSizeF &windowSize, const std::optional<DisplayInfo> &primary,
                                       const QList<DisplayInfo> &displays, const QPointF &pointer);

/// Moves the window to the centre of the display under the pointer; leaves
/// it where it is when there is no display.
QFuture<void> centreWindow(WindowControl &window, ScreenQuery &screens);

/// Initialises window control and prepares the frameless window in order:
/// hidden title bar, out of full screen, unmaximised, restored, 1300 x 860,
/// centred, minimum 900 x 600, titled. Finishes when the window is prepared,
/// still hidden.
QFuture<void> prepareWindow(WindowControl &window, ScreenQuery &screens);

/// The start-up after the settings are loaded: prepares the window, chooses
/// the start-up path from the arguments, builds the root with it, then starts
/// the ready action (show, then maximise) without waiting for it. The root is
/// built before the window shows, so the first frame a person sees is the
/// real one. Finishes once the ready action is under way. Arguments are
/// taken by value: the coroutine outlives the caller's expression.
QFuture<void> startUp(WindowControl &window, ScreenQuery &screens, QStringList arguments,
                      std::function<void(const std::optional<QString> &startupPath)> buildRoot);
/// The same, with the start-up path already chosen (chooseStartupPath).
QFuture<void> startUpOn(WindowControl &window, ScreenQuery &screens, std::optional<QString> startupPath,
                        std::function<void(const std::optional<QString> &startupPath)> buildRoot);

/// Shows the window (restoring it first when minimised), then maximises it.
QFuture<void> showThenMaximize(WindowControl &window);
