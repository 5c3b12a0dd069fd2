/*
 * Computes colours from the settings afresh on each call and stores none, so a changed accent or
 * theme shows at the next call.
 */
#include "settings/accent.h"

#include "theme/app_scheme.h"
#include "theme/color_mix.h"

namespace {

const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor kBlack = QColor::fromRgba(0xFF000000);

ColorScheme schemeOf(const Settings &s)
{
  return appScheme(s.color(), s.dark());
}

} // namespace

namespace Accent {

QColor accent(const Settings &s)
{
  return schemeOf(s).primary;
}

QColor accentSoft(const Settings &s)
{
  // Starts from the raw accent, not accent(), so the dark theme's lighter primary has no effect
  // here.
  return withAlpha(s.color(), 0.27);
}

QColor text(const Settings &s)
{
  return schemeOf(s).onSurface;
}

QColor muted(const Settings &s)
{
  // Built on text(), so it follows the theme's on-surface colour.
  return withAlpha(text(s), 0.62);
}

bool dark(const Settings &s)
{
  return s.dark();
}

QColor ribbon(const Settings &s)
{
  return s.dark() ? mixColors(s.color(), kBlack, 0.45) : mixColors(s.color(), kWhite, 0.82);
}

QLinearGradient titleGradient(const QRectF &rect, const Settings &s)
{
  const QColor c = s.color();
  const double y = rect.center().y();
  // Both ends share one y, so the colour changes only from left to right.
  QLinearGradient gradient(QPointF(rect.left(), y), QPointF(rect.right(), y));
  gradient.setSpread(QGradient::PadSpread);
  gradient.setColorAt(0.0, mixColors(c, kBlack, 0.25));
  gradient.setColorAt(0.5, c);
  gradient.setColorAt(1.0, mixColors(c, kWhite, 0.12));
  return gradient;
}

} // namespace Accent
