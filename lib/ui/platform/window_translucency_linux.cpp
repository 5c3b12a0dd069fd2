// X11 shows a translucent window as such only while a compositing manager
// runs (it owns the selection _NET_WM_CM_S<screen>); Wayland always
// composites. Other platforms here (offscreen, for tests) draw into memory.

#include "ui/platform/window_translucency.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

bool compositingManagerRuns(xcb_connection_t *connection, int screen)
{
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
  if (!atom)
    return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_ATOM_NONE)
    return false; // never interned: no manager ever took it
  xcb_get_selection_owner_reply_t *owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  if (!owner)
    return false;
  const bool owned = owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
}

/// The X screen number of the display the program runs on (":0.1" is 1).
int defaultScreenNumber()
{
  const QByteArray display = qgetenv("DISPLAY");
  const int dot = display.lastIndexOf('.');
  const int colon = display.lastIndexOf(':');
  if (dot > colon && colon >= 0)
    return display.mid(dot + 1).toInt();
  return 0;
}

} // namespace

bool popupCornersCanBeTransparent()
{
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return true;
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection())
    return false;
  return compositingManagerRuns(x11->connection(), defaultScreenNumber());
}
