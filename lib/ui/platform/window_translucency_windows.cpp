// The desktop window manager composites every window on Windows 8 and later.

#include "ui/platform/window_translucency.h"

bool popupCornersCanBeTransparent() { return true; }
