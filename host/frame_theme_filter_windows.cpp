/*
 * Keeps window frames in step with the system theme through two hooks on the application: one sees
 * native windows being created, the other re-themes existing windows on a change message. Both
 * only observe, returning false so that events carry on.
 */
#include "frame_theme_filter_windows.h"

#include "win32/frame_theme.h"

#include <QApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <windows.h>

void FrameThemeFilter::install(QApplication &application)
{
  application.installNativeEventFilter(this);
  application.installEventFilter(this);
}

bool FrameThemeFilter::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() == QEvent::PlatformSurface &&
      static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceCreated) {
    if (auto *window = qobject_cast<QWindow *>(watched); window && !window->parent())
      win32::applyFrameTheme(reinterpret_cast<HWND>(window->winId()));
  }
  return false;
}

bool FrameThemeFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
  if (eventType != "windows_generic_MSG")
    return false;
  const MSG *msg = static_cast<const MSG *>(message);
  if (win32::isThemeChangeMessage(msg->message, msg->wParam, msg->lParam)) {
    // Windows without a platform handle are skipped because winId() would create one; they get the
    // theme at SurfaceCreated.
    for (QWindow *window : QGuiApplication::topLevelWindows())
      if (window->handle())
        win32::applyFrameTheme(reinterpret_cast<HWND>(window->winId()));
  }
  return false; // Qt handles the message as usual
}
