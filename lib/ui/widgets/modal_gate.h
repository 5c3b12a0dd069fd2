#pragma once
// Keeps the keyboard inside the topmost in-window modal layer (a dimmed
// barrier holding a dialog card) for as long as that layer is shown: no key
// reaches anything else of its window, whatever has the focus there, so the
// viewer's keys never act behind a dialog. Tab and Shift+Tab go round the
// layer's own controls; Escape pressed anywhere in the window reaches the
// layer (which closes on it); focus that lands outside the layer is brought
// back into it. Pop-up menus are windows of their own and need no gate.

class QWidget;

namespace ModalGate {

/// From now until layer is hidden or destroyed, layer holds its window's
/// keyboard. Layers held later lie above those held earlier.
void hold(QWidget *layer);

/// Moves the focus to the next (or previous) control of layer that Tab
/// reaches, going round; to layer itself when it has none.
void moveFocus(QWidget *layer, bool forward);

/// The topmost shown layer holding window's keyboard, or null.
QWidget *topLayer(const QWidget *window);

} // namespace ModalGate
