/*
 * Picks the path to open from the command line, then drives the window through a fixed series of
 * awaited calls. startUp resolves the path and hands over to startUpOn, which prepares and centres
 * the window, gives the path to the caller's root builder and only then starts showing the window.
 * The coroutines hold the window and the screens by reference, so the window must outlive even the
 * final show step, which nothing waits for.
 */
#include "startup/startup.h"

#include "core/async.h"
#include "services/folders/image_extensions.h"
#include "services/folders/path_length.h"

#include <QFileInfo>
#include <QRectF>

std::optional<QString> chooseStartupPath(const QStringList &arguments)
{
  // A whole pass looks for something that opens before length matters: with a too-long path
  // followed by an existing folder, the folder wins.
  for (const QString &argument : arguments) {
    if (argument.isEmpty())
      continue;
    const QFileInfo info(argument);
    if ((info.isFile() && isImagePath(argument)) || info.isDir())
      return argument;
  }
  // Nothing opens; a path the system refuses for its length goes on to the
  // viewer, which says it could not open it rather than greeting in silence.
  for (const QString &argument : arguments) {
    if (pathTooLongToOpen(argument))
      return argument;
  }
  return std::nullopt;
}

std::optional<QPointF> centredPosition(const QSizeF &windowSize, const std::optional<DisplayInfo> &primary,
                                       const QList<DisplayInfo> &displays, const QPointF &pointer)
{
  std::optional<DisplayInfo> chosen;
  for (const DisplayInfo &display : displays) {
    // The display's rectangle: its full size placed at its visible position.
    const QRectF area(display.visiblePosition.value_or(QPointF()), display.size);
    // QRectF::contains accepts points on the edge, so a pointer on the border shared by two
    // displays picks the one listed first.
    if (area.contains(pointer)) {
      chosen = display;
      break;
    }
  }
  if (!chosen)
    chosen = primary;
  if (!chosen && !displays.isEmpty())
    chosen = displays.first();
  if (!chosen)
    return std::nullopt;
  const QPointF origin = chosen->visiblePosition.value_or(QPointF());
  const QSizeF area = chosen->visibleSize.value_or(chosen->size);
  // A 1300 x 860 window on a 1920 x 1040 work area at (0, 0) lands at (310, 90). One larger than
  // the area sticks out equally on both sides.
  return QPointF(origin.x() + area.width() / 2 - windowSize.width() / 2,
                 origin.y() + area.height() / 2 - windowSize.height() / 2);
}

QFuture<void> centreWindow(WindowControl &window, ScreenQuery &screens)
{
  const QRectF bounds = co_await window.getBounds();
  const std::optional<DisplayInfo> primary = screens.primaryDisplay();
  const QList<DisplayInfo> displays = screens.allDisplays();
  const QPointF pointer = screens.cursorScreenPoint();
  if (const auto position = centredPosition(bounds.size(), primary, displays, pointer))
    co_await window.setBounds({.x = position->x(), .y = position->y()});
}

QFuture<void> showThenMaximize(WindowControl &window)
{
  const bool minimized = co_await window.isMinimized();
  if (minimized)
    co_await window.restore();
  co_await window.show();
  co_await window.maximize();
}

QFuture<void> prepareWindow(WindowControl &window, ScreenQuery &screens)
{
  co_await window.ensureInitialized();
  co_await window.waitUntilReadyToShow();
  co_await window.setTitleBarHidden(true, true);
  // Full screen, maximised and minimised are each undone before setBounds, so that the size is
  // given to a window in its normal state.
  const bool fullScreen = co_await window.isFullScreen();
  if (fullScreen)
    co_await window.setFullScreen(false);
  const bool maximized = co_await window.isMaximized();
  if (maximized)
    co_await window.unmaximize();
  const bool minimized = co_await window.isMinimized();
  if (minimized)
    co_await window.restore();
  co_await window.setBounds({.width = kRestoredWindowSize.width(), .height = kRestoredWindowSize.height()});
  // Must follow the resize: centreWindow reads the current bounds and would otherwise centre the
  // old size.
  co_await centreWindow(window, screens);
  co_await window.setMinimumSize(kMinimumWindowSize);
  co_await window.setTitle(kProductName);
}

QFuture<void> startUp(WindowControl &window, ScreenQuery &screens, QStringList arguments,
                      std::function<void(const std::optional<QString> &startupPath)> buildRoot)
{
  // Not a coroutine: the path is chosen before this returns, and startUpOn keeps the path and the
  // builder by value in its own frame.
  return startUpOn(window, screens, chooseStartupPath(arguments), std::move(buildRoot));
}

QFuture<void> startUpOn(WindowControl &window, ScreenQuery &screens, std::optional<QString> startupPath,
                        std::function<void(const std::optional<QString> &startupPath)> buildRoot)
{
  co_await prepareWindow(window, screens);
  buildRoot(startupPath);
  showThenMaximize(window); // the ready action: not waited for
}
