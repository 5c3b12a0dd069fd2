#include "viewer/window_maximized_follower.h"

#include "core/async.h"

#include <QTimer>

namespace {

/// Finishes after ms, or is cancelled when context goes first.
QFuture<void> after(int ms, QObject *context)
{
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  // The promise dies with the timer's slot when the context goes: Qt then
  // reports the future cancelled, which ends the waiting coroutine.
  QTimer::singleShot(ms, context, [promise] { promise->finish(); });
  return future;
}

} // namespace

MaximizedFollower::MaximizedFollower(WindowControl &control, QObject *parent)
    : QObject(parent), m_control(control)
{
  m_control.addListener(this);
  askFirst(this);
}

MaximizedFollower::~MaximizedFollower() { m_control.removeListener(this); }

void MaximizedFollower::set(bool maximized)
{
  m_maximized = maximized;
  Q_EMIT maximizedChanged(maximized);
}

void MaximizedFollower::onWindowMaximize() { set(true); }

void MaximizedFollower::onWindowUnmaximize()
{
  set(false);
  nudge(this);
}

void MaximizedFollower::onWindowRestore() { nudgeIfRestored(this); }

QFuture<void> MaximizedFollower::askFirst(QPointer<MaximizedFollower> self)
{
  try {
    const bool maximized = co_await self->m_control.isMaximized();
    if (self)
      self->set(maximized);
  } catch (...) {
    // A failed question leaves the state as it was.
  }
}

QFuture<void> MaximizedFollower::nudgeIfRestored(QPointer<MaximizedFollower> self)
{
  try {
    const bool maximized = co_await self->m_control.isMaximized();
    if (self && !maximized)
      nudge(self);
  } catch (...) {
  }
}

QFuture<void> MaximizedFollower::nudge(QPointer<MaximizedFollower> self)
{
  try {
    co_await after(kNudgeDelayMs, self);
    if (!self)
      co_return;
    WindowControl &control = self->m_control;
    const QRectF bounds = co_await control.getBounds();
    if (!self)
      co_return;
    const double w = bounds.width();
    const double h = bounds.height();
    co_await control.setBounds({std::nullopt, std::nullopt, w + 1, h + 1});
    // Once grown, always shrink back: the control outlives the buttons.
    co_await control.setBounds({std::nullopt, std::nullopt, w, h});
  } catch (...) {
    // A failed step ends the nudge; the window keeps the size it has.
  }
}
