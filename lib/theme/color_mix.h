#pragma once

#include <QColor>

/// Per-channel linear interpolation of alpha, red, green and blue taken as
/// fractions: a + (b - a) * t, each clamped to 0..1.
QColor mixColors(const QColor &a, const QColor &b, double t);

/// The same colour with its alpha set to the given fraction.
QColor withAlpha(const QColor &color, double alpha);
