/*
 * Blends two colours or replaces one colour's alpha, clamping fractions that fall out of range.
 */
#include "theme/color_mix.h"

#include <algorithm>

QColor mixColors(const QColor &a, const QColor &b, double t)
{
  // A t outside 0..1 extrapolates; only the resulting channel is clamped.
  const auto lerp = [t](float x, float y) { return std::clamp(x + (y - x) * t, 0.0, 1.0); };
  QColor result;
  result.setRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                 lerp(a.alphaF(), b.alphaF()));
  return result.toRgb();
}

QColor withAlpha(const QColor &color, double alpha)
{
  QColor result = color;
  result.setAlphaF(std::clamp(alpha, 0.0, 1.0));
  return result;
}
