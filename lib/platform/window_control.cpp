/*
 * Keeps the list of window listeners and turns each WindowEvent into a call of the matching
 * handler on them. The list holds plain pointers and deletes none, so a listener must be removed
 * before it is destroyed.
 */
#include "platform/window_control.h"

#include <QtConcurrent/QtConcurrent>

void WindowControl::addListener(WindowListener *listener)
{
  // A listener registered twice would hear each event twice, and dispatch calls through the
  // pointers without a null check.
  if (listener && !m_listeners.contains(listener))
    m_listeners.append(listener);
}

void WindowControl::removeListener(WindowListener *listener) { m_listeners.removeAll(listener); }

void WindowControl::dispatch(WindowEvent event)
{
  // A handler may add or remove listeners: iterate over a copy and skip any
  // listener removed meanwhile.
  const QList<WindowListener *> snapshot = m_listeners;
  // A listener added by a handler is not in the copy, so it first hears the next event.
  for (WindowListener *listener : snapshot) {
    if (!m_listeners.contains(listener))
      continue;
    switch (event) {
    case WindowEvent::Close: listener->onWindowClose(); break;
    case WindowEvent::Focus: listener->onWindowFocus(); break;
    case WindowEvent::Blur: listener->onWindowBlur(); break;
    case WindowEvent::Maximize: listener->onWindowMaximize(); break;
    case WindowEvent::Unmaximize: listener->onWindowUnmaximize(); break;
    case WindowEvent::Minimize: listener->onWindowMinimize(); break;
    case WindowEvent::Restore: listener->onWindowRestore(); break;
    case WindowEvent::Resize: listener->onWindowResize(); break;
    case WindowEvent::Resized: listener->onWindowResized(); break;
    case WindowEvent::Move: listener->onWindowMove(); break;
    case WindowEvent::Moved: listener->onWindowMoved(); break;
    case WindowEvent::EnterFullScreen: listener->onWindowEnterFullScreen(); break;
    case WindowEvent::LeaveFullScreen: listener->onWindowLeaveFullScreen(); break;
    case WindowEvent::Docked: listener->onWindowDocked(); break;
    case WindowEvent::Undocked: listener->onWindowUndocked(); break;
    }
  }
}
