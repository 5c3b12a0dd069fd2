#pragma once
// The viewer's keyboard bindings as a table from a key press to an action,
// and the action's effect on the state. No widgets: the page hands its key
// presses here.

#include <QtCore/qnamespace.h>

#include <optional>

class ViewerPageState;

enum class ViewerKeyAction {
  Next,
  Previous,
  First,
  Last,
  Slideshow,
  FullScreen,
  LeaveFullScreen,
  Delete,
  Open,
  ZoomIn,
  ZoomOut,
  Fit,
  RotateRight,
  RotateLeft,
};

/// The action bound to key with exactly these modifiers, or none. Ctrl+O is
/// the one binding with a modifier. The keypad flag is ignored (Num Lock and
/// the keypad's own keys do not matter), except that 0 counts only from the
/// main keyboard. Shift is tolerated on +, - and 0 alone, because keyboard
/// layouts need it to type them (+ on US, 0 on French).
std::optional<ViewerKeyAction> viewerKeyAction(int key, Qt::KeyboardModifiers modifiers);

/// Runs the action on the state (Escape acts only in full screen).
void runViewerKeyAction(ViewerPageState &state, ViewerKeyAction action);
