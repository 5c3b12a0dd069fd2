#include "ui/platform/qt_window_control.h"

#include "core/async.h"

#include <QEvent>
#include <QPromise>
#include <QTimer>

#include <QWindow>
#include <QWindowStateChangeEvent>

#include <functional>
#include <memory>
#include <utility>

namespace {

/// Runs an action once, at the window's first exposure, then deletes itself.
/// It is the native window's child: when the window goes away first, the
/// action is dropped (the widget is being destroyed; nothing is left to act
/// on). Either way the future finishes. The action must not hold the control:
/// the control may be gone long before the window.
class ExposureWaiter : public QObject
{
public:
  ExposureWaiter(QWindow *window, std::function<void()> action) : QObject(window), m_action(std::move(action))
  {
    m_done.start();
    window->installEventFilter(this);
  }
  ~ExposureWaiter() override
  {
    if (m_action) // never exposed
      m_done.finish();
  }
  QFuture<void> future() { return m_done.future(); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed() && m_action) {
      auto action = std::exchange(m_action, nullptr);
      action();
      m_done.finish();
      deleteLater();
    }
    return false;
  }

private:
  std::function<void()> m_action;
  QPromise<void> m_done;
};

void setMaximized(QWidget *window)
{
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

} // namespace

QtWindowControl::QtWindowControl(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
  if (m_window)
    m_window->installEventFilter(this);
}

QFuture<void> QtWindowControl::ensureInitialized() { return readyFuture(); }

QFuture<void> QtWindowControl::waitUntilReadyToShow() { return readyFuture(); }

QFuture<void> QtWindowControl::setTitleBarHidden(bool hidden, bool)
{
  if (m_window && m_window->windowFlags().testFlag(Qt::FramelessWindowHint) != hidden) {
    const bool wasVisible = m_window->isVisible();
    m_window->setWindowFlag(Qt::FramelessWindowHint, hidden);
    if (wasVisible) // changing the flags hides a shown window
      m_window->show();
  }
  return readyFuture();
}

QFuture<bool> QtWindowControl::isFullScreen() { return readyFuture(m_window && m_window->isFullScreen()); }

QFuture<void> QtWindowControl::setFullScreen(bool fullScreen)
{
  if (!m_window || m_window->isFullScreen() == fullScreen)
    return readyFuture();
  if (fullScreen) {
    m_stateBeforeFullScreen = m_window->windowState() & ~Qt::WindowMinimized;
    m_window->setWindowState(m_window->windowState() | Qt::WindowFullScreen);
  } else {
    m_window->setWindowState(m_stateBeforeFullScreen);
  }
  return readyFuture();
}

QFuture<bool> QtWindowControl::isMaximized() { return readyFuture(m_window && m_window->isMaximized()); }

QFuture<void> QtWindowControl::maximize()
{
  if (!m_window)
    return readyFuture();
  QWindow *native = m_window->windowHandle();
  if (m_showPending) {
    // Not mapped yet: the state goes with the mapping.
    setMaximized(m_window);
    return readyFuture();
  }
  if (m_window->isVisible() && native && !native->isExposed()) {
    // Just shown: an X11 window manager ignores a state request for a window
    // it has not mapped yet, so the request waits for the first exposure.
    auto *waiter = new ExposureWaiter(native, [window = m_window] {
      if (window)
        setMaximized(window);
    });
    return waiter->future();
  }
  setMaximized(m_window);
  return readyFuture();
}

QFuture<void> QtWindowControl::unmaximize()
{
  if (!m_window)
    return readyFuture();
  const QSize before = m_window->size();
  m_window->setWindowState(m_window->windowState() & ~Qt::WindowMaximized);
  QWindow *handle = m_window->windowHandle();
  if (!handle || m_window->size() != before)
    return readyFuture();
  // On X11 the window manager gives the restored size a moment later: the
  // answer waits for it (or 300 ms), so that getBounds() then tells the
  // restored size (a title bar drag places the window by it).
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto *context = new QObject(handle);
  const auto finish = [promise, context] {
    if (!promise->future().isFinished())
      promise->finish();
    context->deleteLater();
  };
  QObject::connect(handle, &QWindow::widthChanged, context, finish);
  QObject::connect(handle, &QWindow::heightChanged, context, finish);
  QTimer::singleShot(300, context, finish);
  return promise->future();
}

QFuture<bool> QtWindowControl::isMinimized() { return readyFuture(m_window && m_window->isMinimized()); }

QFuture<void> QtWindowControl::restore()
{
  if (m_window && m_window->isMinimized()) {
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->activateWindow();
  }
  return readyFuture();
}

QFuture<void> QtWindowControl::minimize()
{
  if (m_window)
    m_window->showMinimized();
  return readyFuture();
}

QFuture<void> QtWindowControl::close()
{
  if (m_window)
    m_window->close();
  return readyFuture();
}

QFuture<void> QtWindowControl::show()
{
  if (!m_window)
    return readyFuture();
  if (m_window->isVisible()) {
    m_window->raise();
    m_window->activateWindow();
    return readyFuture();
  }
  // The window is mapped on the next pass of the event loop, not here: a
  // maximise asked right after (the start-up asks for one) is then part of
  // the mapping, and the window's first layout and first frame are made at
  // its final size instead of at the restored size and again maximised.
  m_showPending = true;
  const QPointer<QtWindowControl> self(this);
  QTimer::singleShot(0, m_window, [self, window = m_window] {
    if (self)
      self->m_showPending = false;
    window->show();
    window->raise();
    window->activateWindow();
  });
  return readyFuture();
}

QFuture<QRectF> QtWindowControl::getBounds()
{
  return readyFuture(m_window ? QRectF(m_window->geometry()) : QRectF());
}

QFuture<void> QtWindowControl::setBounds(const WindowBounds &bounds)
{
  if (m_window) {
    // A frameless window's geometry is its whole area; positions are logical.
    const QRect current = m_window->geometry();
    const int x = bounds.x ? qRound(*bounds.x) : current.x();
    const int y = bounds.y ? qRound(*bounds.y) : current.y();
    const int width = bounds.width ? qRound(*bounds.width) : current.width();
    const int height = bounds.height ? qRound(*bounds.height) : current.height();
    m_window->setGeometry(x, y, width, height);
  }
  return readyFuture();
}

QFuture<void> QtWindowControl::setMinimumSize(const QSizeF &size)
{
  if (m_window)
    m_window->setMinimumSize(size.toSize());
  return readyFuture();
}

QFuture<void> QtWindowControl::setTitle(const QString &title)
{
  if (m_window)
    m_window->setWindowTitle(title);
  return readyFuture();
}

QFuture<void> QtWindowControl::startDragging()
{
  if (m_window && m_window->windowHandle())
    m_window->windowHandle()->startSystemMove();
  return readyFuture();
}

bool QtWindowControl::eventFilter(QObject *watched, QEvent *event)
{
  if (watched != m_window)
    return false;
  switch (event->type()) {
  case QEvent::WindowStateChange:
    reportStateChange(static_cast<QWindowStateChangeEvent *>(event)->oldState(), m_window->windowState());
    break;
  case QEvent::Close: dispatch(WindowEvent::Close); break;
  case QEvent::WindowActivate: dispatch(WindowEvent::Focus); break;
  case QEvent::WindowDeactivate: dispatch(WindowEvent::Blur); break;
  case QEvent::Resize:
    dispatch(WindowEvent::Resize);
    dispatch(WindowEvent::Resized);
    break;
  case QEvent::Move:
    dispatch(WindowEvent::Move);
    dispatch(WindowEvent::Moved);
    break;
  default: break;
  }
  return false;
}

void QtWindowControl::reportStateChange(Qt::WindowStates before, Qt::WindowStates now)
{
  const auto entered = [&](Qt::WindowState s) { return !before.testFlag(s) && now.testFlag(s); };
  const auto left = [&](Qt::WindowState s) { return before.testFlag(s) && !now.testFlag(s); };
  if (entered(Qt::WindowFullScreen))
    dispatch(WindowEvent::EnterFullScreen);
  if (left(Qt::WindowFullScreen))
    dispatch(WindowEvent::LeaveFullScreen);
  if (entered(Qt::WindowMinimized))
    dispatch(WindowEvent::Minimize);
  if (left(Qt::WindowMinimized))
    dispatch(WindowEvent::Restore);
  if (entered(Qt::WindowMaximized))
    dispatch(WindowEvent::Maximize);
  if (left(Qt::WindowMaximized))
    dispatch(WindowEvent::Unmaximize);
}
