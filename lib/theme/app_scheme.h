#pragma once
// The program's colours: the seed scheme with its two replaced roles and the
// palette made from it. Interface thread only (the scheme cache is unguarded).

#include "theme/color_scheme.h"

#include <QPalette>

/// The tonal-spot scheme of the seed with primary and surface replaced:
/// primary is the seed in light and mix(seed, white, 0.35) in dark; surface is
/// mix(white, seed, 0.03) in light and mix(#17151C, seed, 0.06) in dark.
/// The last result is cached, as it is asked for on every repaint.
ColorScheme appScheme(const QColor &seed, bool dark);

/// Every role of every colour group of a widget palette, from a scheme.
/// Disabled text is the on-surface colour at 38% opacity.
QPalette paletteFor(const ColorScheme &scheme);
