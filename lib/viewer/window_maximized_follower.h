#pragma once
// Follows whether the window is maximised, for the caption buttons, and
// nudges the window's size by one pixel and back after it leaves the
// maximised state or comes back from minimised into a restored window (so
// that a frameless window redraws its edges at the new size).
//
// Concurrency policy: interface thread only. Registered as a window listener
// for its whole life. The first question, the events and the nudge's steps
// are asynchronous; whichever of the first answer and the maximise events
// arrives last decides maximized(). An answer reaching a follower that has
// gone is dropped; a failed request changes nothing and says nothing.

#include "platform/window_control.h"

#include <QObject>
#include <QPointer>

class MaximizedFollower : public QObject, public WindowListener
{
  Q_OBJECT
public:
  static constexpr int kNudgeDelayMs = 50;

  /// Registers with control and asks whether the window is maximised.
  explicit MaximizedFollower(WindowControl &control, QObject *parent = nullptr);
  ~MaximizedFollower() override;

  /// The last known state; false until the first answer or event.
  bool maximized() const { return m_maximized; }
  WindowControl &control() const { return m_control; }

  void onWindowMaximize() override;
  void onWindowUnmaximize() override;
  void onWindowRestore() override;

Q_SIGNALS:
  /// After every answer or event that sets the state, even to the same value.
  void maximizedChanged(bool maximized);

private:
  void set(bool maximized);
  static QFuture<void> askFirst(QPointer<MaximizedFollower> self);
  static QFuture<void> nudgeIfRestored(QPointer<MaximizedFollower> self);
  static QFuture<void> nudge(QPointer<MaximizedFollower> self);

  WindowControl &m_control;
  bool m_maximized = false;
};
