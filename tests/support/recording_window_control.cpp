/*
 * Stands in for a real window in tests. Every request is added as text to one list, so a test can
 * check both the calls and their order. Setters also change plain state fields, which the queries
 * hand back, so code under test sees the effect of its earlier requests.
 */
#include "support/recording_window_control.h"

#include "core/async.h"

namespace {
// Up to ten significant digits without trailing zeros: 801.0 reads "801" and 800.5 reads "800.5".
QString number(double value) { return QString::number(value, 'g', 10); }
} // namespace

QFuture<void> RecordingWindowControl::record(const QString &call)
{
  calls.append(call);
  return readyFuture();
}

QFuture<void> RecordingWindowControl::ensureInitialized() { return record("ensureInitialized"); }
QFuture<void> RecordingWindowControl::waitUntilReadyToShow() { return record("waitUntilReadyToShow"); }
QFuture<void> RecordingWindowControl::setTitleBarHidden(bool hidden, bool buttons)
{
  // The flags print as 1 or 0, as in "setTitleBarStyle hidden=1 buttons=0".
  return record(QString("setTitleBarStyle hidden=%1 buttons=%2").arg(hidden).arg(buttons));
}
QFuture<bool> RecordingWindowControl::isFullScreen()
{
  calls.append("isFullScreen");
  return readyFuture(fullScreen);
}
QFuture<void> RecordingWindowControl::setFullScreen(bool value)
{
  fullScreen = value;
  return record(QString("setFullScreen %1").arg(value));
}
QFuture<bool> RecordingWindowControl::isMaximized()
{
  calls.append("isMaximized");
  return readyFuture(maximized);
}
QFuture<void> RecordingWindowControl::maximize()
{
  maximized = true;
  return record("maximize");
}
QFuture<void> RecordingWindowControl::unmaximize()
{
  maximized = false;
  // Lets a test give the window another size on leaving the maximised state; when unset, the
  // bounds stay as they were.
  if (restoredBounds)
    bounds = *restoredBounds;
  return record("unmaximize");
}
QFuture<bool> RecordingWindowControl::isMinimized()
{
  calls.append("isMinimized");
  return readyFuture(minimized);
}
QFuture<void> RecordingWindowControl::restore()
{
  // Leaves maximized alone, so a window can come back from minimised still maximised, the case in
  // which MaximizedFollower must not nudge.
  minimized = false;
  return record("restore");
}
QFuture<void> RecordingWindowControl::minimize()
{
  minimized = true;
  return record("minimize");
}
QFuture<void> RecordingWindowControl::close() { return record("close"); }
QFuture<void> RecordingWindowControl::show() { return record("show"); }
QFuture<QRectF> RecordingWindowControl::getBounds()
{
  calls.append("getBounds");
  return readyFuture(bounds);
}
QFuture<void> RecordingWindowControl::setBounds(const WindowBounds &b)
{
  // Only the values given are applied and recorded. A nudge of an 800 by 600 window records
  // "setBounds width=801 height=601", then "setBounds width=800 height=600", and its position
  // never changes.
  QStringList parts;
  if (b.x) {
    bounds.moveLeft(*b.x);
    parts << "x=" + number(*b.x);
  }
  if (b.y) {
    bounds.moveTop(*b.y);
    parts << "y=" + number(*b.y);
  }
  if (b.width) {
    bounds.setWidth(*b.width);
    parts << "width=" + number(*b.width);
  }
  if (b.height) {
    bounds.setHeight(*b.height);
    parts << "height=" + number(*b.height);
  }
  return record("setBounds " + parts.join(' '));
}
QFuture<void> RecordingWindowControl::setMinimumSize(const QSizeF &size)
{
  return record(QString("setMinimumSize %1x%2").arg(number(size.width()), number(size.height())));
}
QFuture<void> RecordingWindowControl::setTitle(const QString &title) { return record("setTitle " + title); }
QFuture<void> RecordingWindowControl::startDragging() { return record("startDragging"); }
