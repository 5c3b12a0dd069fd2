/*
 * Builds the colour scheme for a seed and a brightness, and spreads a scheme over the roles of a
 * QPalette. appScheme starts from tonalSpotScheme, overrides two roles and remembers the result;
 * paletteFor works from the scheme it is handed alone. It sets its roles for all groups first and
 * then overwrites some of them for the disabled group, so that order has to stay.
 */
#include "theme/app_scheme.h"

#include "settings/settings.h"
#include "theme/color_mix.h"


#include <optional>

namespace {

// One remembered result with the inputs it came from; both must match before it is reused.
struct CachedScheme
{
  QRgb seed;
  bool dark;
  ColorScheme scheme;
};

// Material's opacity for disabled content and for disabled containers.
constexpr double kDisabledContentOpacity = 0.38;
constexpr double kDisabledContainerOpacity = 0.12;

} // namespace

ColorScheme appScheme(const QColor &seed, bool dark)
{
  // A single slot: switching to another seed or brightness replaces it, and switching back
  // computes the scheme again.
  static std::optional<CachedScheme> cache;
  const QRgb key = seed.rgba();
  if (cache && cache->seed == key && cache->dark == dark)
    return cache->scheme;

  // Only primary and surface are replaced below; the other roles, onPrimary among them, stay as
  // generated from the seed.
  ColorScheme scheme = tonalSpotScheme(key, dark);
  const QColor white = QColor::fromRgba(0xFFFFFFFF);
  scheme.primary = dark ? mixColors(seed, white, 0.35) : seed.toRgb();
  scheme.surface = dark ? mixColors(QColor::fromRgba(0xFF17151C), seed, 0.06) : mixColors(white, seed, 0.03);
  cache = CachedScheme{key, dark, scheme};
  return scheme;
}

QPalette paletteFor(const ColorScheme &s)
{
  // The mode is judged from the surface and decides only the Midlight shade. The dark base #17151C
  // has an HSL lightness of about 0.10, well under the limit.
  const bool dark = s.surface.lightnessF() < 0.5;
  QPalette palette;
  const auto setAll = [&palette](QPalette::ColorRole role, const QColor &color) {
    palette.setColor(QPalette::All, role, color);
  };

  setAll(QPalette::Window, s.surface);
  setAll(QPalette::WindowText, s.onSurface);
  setAll(QPalette::Base, s.surfaceContainerLow);
  setAll(QPalette::AlternateBase, s.surfaceContainer);
  setAll(QPalette::Text, s.onSurface);
  setAll(QPalette::PlaceholderText, s.onSurfaceVariant);
  setAll(QPalette::Button, s.surfaceContainerHigh);
  setAll(QPalette::ButtonText, s.onSurface);
  setAll(QPalette::BrightText, s.error);
  setAll(QPalette::Highlight, s.primary);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  // This role exists only from Qt 6.6 on, hence the version check.
  setAll(QPalette::Accent, s.primary);
#endif
  setAll(QPalette::HighlightedText, s.onPrimary);
  setAll(QPalette::Link, s.primary);
  setAll(QPalette::LinkVisited, s.tertiary);
  setAll(QPalette::ToolTipBase, s.inverseSurface);
  setAll(QPalette::ToolTipText, s.onInverseSurface);
  // Bevel shades around the button colour, lightest to darkest.
  setAll(QPalette::Light, s.surfaceBright);
  setAll(QPalette::Midlight, dark ? s.surfaceContainerHighest : s.surfaceContainerLow);
  setAll(QPalette::Mid, s.outlineVariant);
  setAll(QPalette::Dark, s.outline);
  setAll(QPalette::Shadow, s.shadow);

  // Disabled: content fades to 38% of the on-surface colour; filled parts
  // (buttons, the selection) become a 12% on-surface wash, made opaque over
  // the surface so the style's gradients stay predictable.
  const QColor disabledContent = withAlpha(s.onSurface, kDisabledContentOpacity);
  // HighlightedText fades along with the other text because the disabled selection behind it takes
  // this faint colour instead of primary.
  const QColor disabledContainer = mixColors(s.surface, s.onSurface, kDisabledContainerOpacity);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                   QPalette::PlaceholderText, QPalette::HighlightedText, QPalette::Link,
                                   QPalette::LinkVisited, QPalette::BrightText})
    palette.setColor(QPalette::Disabled, role, disabledContent);
  palette.setColor(QPalette::Disabled, QPalette::Button, disabledContainer);
  palette.setColor(QPalette::Disabled, QPalette::Highlight, disabledContainer);
  return palette;
}
