#pragma once
// Control of the frameless top-level window: one asynchronous operation per
// window message, and listeners for the window's events. Sizes and positions
// are logical pixels. Callers rely only on completion and on the results.

#include <QFuture>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

/// What a window event listener can be told. Handlers do nothing by default.
class WindowListener
{
public:
  virtual ~WindowListener() = default;
  virtual void onWindowClose() {}
  virtual void onWindowFocus() {}
  virtual void onWindowBlur() {}
  virtual void onWindowMaximize() {}
  virtual void onWindowUnmaximize() {}
  virtual void onWindowMinimize() {}
  virtual void onWindowRestore() {}
  virtual void onWindowResize() {}
  virtual void onWindowResized() {}
  virtual void onWindowMove() {}
  virtual void onWindowMoved() {}
  virtual void onWindowEnterFullScreen() {}
  virtual void onWindowLeaveFullScreen() {}
  virtual void onWindowDocked() {}
  virtual void onWindowUndocked() {}
};

enum class WindowEvent {
  Close, Focus, Blur, Maximize, Unmaximize, Minimize, Restore, Resize, Resized,
  Move, Moved, EnterFullScreen, LeaveFullScreen, Docked, Undocked
};

/// New bounds; absent members are left as they are.
struct WindowBounds
{
  std::optional<double> x, y, width, height;
};

class WindowControl
{
public:
  virtual ~WindowControl() = default;

  virtual QFuture<void> ensureInitialized() = 0;
  virtual QFuture<void> waitUntilReadyToShow() = 0;
  /// Hides (or shows) the system title bar; the caption buttons stay ours.
  virtual QFuture<void> setTitleBarHidden(bool hidden, bool windowButtonVisibility) = 0;
  virtual QFuture<bool> isFullScreen() = 0;
  virtual QFuture<void> setFullScreen(bool fullScreen) = 0;
  virtual QFuture<bool> isMaximized() = 0;
  virtual QFuture<void> maximize() = 0;
  virtual QFuture<void> unmaximize() = 0;
  virtual QFuture<bool> isMinimized() = 0;
  virtual QFuture<void> restore() = 0;
  virtual QFuture<void> minimize() = 0;
  virtual QFuture<void> close() = 0;
  /// Shows the window as the active window.
  virtual QFuture<void> show() = 0;
  virtual QFuture<QRectF> getBounds() = 0;
  virtual QFuture<void> setBounds(const WindowBounds &bounds) = 0;
  virtual QFuture<void> setMinimumSize(const QSizeF &size) = 0;
  virtual QFuture<void> setTitle(const QString &title) = 0;
  /// Starts moving the window with the pointer (the caller checks full screen first).
  virtual QFuture<void> startDragging() = 0;

  void addListener(WindowListener *listener);
  void removeListener(WindowListener *listener);
  bool hasListeners() const { return !m_listeners.isEmpty(); }

  /// Hands an event to every listener registered at this moment.
  void dispatch(WindowEvent event);

private:
  QList<WindowListener *> m_listeners;
};

/// The show step of start-up: restore when minimised, then show active.
QFuture<void> showRestoringFirst(WindowControl &control);
