#pragma once
// Whether a pop-up window's pixels can be see-through, so that a card with
// rounded corners shows what lies under its corners. Without it the corners
// of a translucent window come out black, and a pop-up draws its card square.

/// Asked once the application exists; the answer may change with the
/// desktop (a compositor started or stopped), so callers ask at each pop-up.
bool popupCornersCanBeTransparent();
