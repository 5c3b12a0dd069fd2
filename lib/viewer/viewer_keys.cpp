/*
 * Turns a key press into an action in one step and carries the action out on the viewer state in
 * another. The lookup depends on its arguments alone, so a condition on the state, such as Escape
 * needing full screen, is checked when the action runs.
 */
#include "viewer/viewer_keys.h"

#include "viewer/viewer_page_state.h"

std::optional<ViewerKeyAction> viewerKeyAction(int key, Qt::KeyboardModifiers modifiers)
{
  using A = ViewerKeyAction;
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  const Qt::KeyboardModifiers held = modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier);

  // Settled before the modifier filter below, which would reject Ctrl; O without Ctrl, or with
  // Shift added, is bound to nothing.
  if (key == Qt::Key_O)
    return held == Qt::ControlModifier ? std::optional(A::Open) : std::nullopt;

  const bool symbol = key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_0;
  // Shift+Plus passes, Shift+Right does not, and Ctrl+Plus is refused because Shift must be the
  // only modifier held.
  if (held != Qt::NoModifier && !(symbol && held == Qt::ShiftModifier))
    return std::nullopt;

  switch (key) {
  case Qt::Key_Right:
  case Qt::Key_PageDown: return A::Next;
  case Qt::Key_Left:
  case Qt::Key_PageUp: return A::Previous;
  case Qt::Key_Home: return A::First;
  case Qt::Key_End: return A::Last;
  case Qt::Key_Space: return A::Slideshow;
  case Qt::Key_F11: return A::FullScreen;
  case Qt::Key_Escape: return A::LeaveFullScreen;
  case Qt::Key_Delete: return A::Delete;
  case Qt::Key_Plus: return A::ZoomIn;
  case Qt::Key_Minus: return A::ZoomOut;
  case Qt::Key_0: return keypad ? std::nullopt : std::optional(A::Fit);
  case Qt::Key_R: return A::RotateRight;
  case Qt::Key_L: return A::RotateLeft;
  default: return std::nullopt;
  }
}

void runViewerKeyAction(ViewerPageState &state, ViewerKeyAction action)
{
  using A = ViewerKeyAction;
  switch (action) {
  case A::Next: state.go(+1); break;
  case A::Previous: state.go(-1); break;
  case A::First: state.first(); break;
  case A::Last: state.last(); break;
  case A::Slideshow: state.toggleSlideshow(); break;
  case A::FullScreen: state.toggleFull(); break;
  case A::LeaveFullScreen:
    // toggleFull flips the flag, so without this test Escape would enter full screen.
    if (state.fullScreen())
      state.toggleFull();
    break;
  case A::Delete: state.deleteCurrent(); break;
  case A::Open: state.open(); break;
  case A::ZoomIn: state.zoomIn(); break;
  case A::ZoomOut: state.zoomOut(); break;
  case A::Fit: state.fit(); break;
  case A::RotateRight: state.rotateRight(); break;
  case A::RotateLeft: state.rotateLeft(); break;
  }
}
