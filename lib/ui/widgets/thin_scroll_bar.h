#pragma once
// The program's own scroll bar for its lists: no arrows and no track, a thin
// rounded thumb (6 wide, stronger while the pointer is on it) in a colour of
// the page it scrolls.

class QScrollBar;
class QColor;

/// Gives bar (vertical or horizontal) the thin look with a thumb of colour;
/// call it again when the theme changes.
void applyThinScrollBar(QScrollBar *bar, const QColor &thumb);
