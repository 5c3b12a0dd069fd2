#include "theme/color_scheme.h"

#include "theme/hct.h"
#include "theme/tonal_palette.h"

namespace {

// The tonal-spot palettes: the seed's hue at modest chroma, secondary the
// same hue quieter, tertiary 60 degrees on, neutrals nearly grey, error red.
struct Palettes
{
  TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

Palettes tonalSpotPalettes(QRgb seed)
{
  const double hue = Hct::fromRgb(seed).hue;
  return {TonalPalette(hue, 36.0),        TonalPalette(hue, 16.0), TonalPalette(hue + 60.0, 24.0),
          TonalPalette(hue, 6.0),         TonalPalette(hue, 8.0),  TonalPalette(25.0, 84.0)};
}

} // namespace

// Tones of each role at standard contrast. Material's dynamic colours may
// move a role's tone to reach a contrast ratio against its background, but
// contrast depends only on the two tones, and these tones are the same for
// every seed: each pair either meets its standard ratio or (white on tone
// 40) is already the best tone there is, so no role ever moves. The "on
// container" roles use tone 30 in light and 90 in dark, as Material's
// current colour roles do.
ColorScheme tonalSpotScheme(QRgb seed, bool dark)
{
  const Palettes p = tonalSpotPalettes(seed);
  const auto tone = [dark](const TonalPalette &palette, double light, double darkTone) {
    return QColor::fromRgb(palette.tone(dark ? darkTone : light));
  };

  ColorScheme s;
  s.primary = tone(p.primary, 40, 80);
  s.onPrimary = tone(p.primary, 100, 20);
  s.primaryContainer = tone(p.primary, 90, 30);
  s.onPrimaryContainer = tone(p.primary, 30, 90);
  s.inversePrimary = tone(p.primary, 80, 40);

  s.secondary = tone(p.secondary, 40, 80);
  s.onSecondary = tone(p.secondary, 100, 20);
  s.secondaryContainer = tone(p.secondary, 90, 30);
  s.onSecondaryContainer = tone(p.secondary, 30, 90);

  s.tertiary = tone(p.tertiary, 40, 80);
  s.onTertiary = tone(p.tertiary, 100, 20);
  s.tertiaryContainer = tone(p.tertiary, 90, 30);
  s.onTertiaryContainer = tone(p.tertiary, 30, 90);

  s.error = tone(p.error, 40, 80);
  s.onError = tone(p.error, 100, 20);
  s.errorContainer = tone(p.error, 90, 30);
  s.onErrorContainer = tone(p.error, 30, 90);

  s.surface = tone(p.neutral, 98, 6);
  s.onSurface = tone(p.neutral, 10, 90);
  s.surfaceVariant = tone(p.neutralVariant, 90, 30);
  s.onSurfaceVariant = tone(p.neutralVariant, 30, 80);
  s.surfaceDim = tone(p.neutral, 87, 6);
  s.surfaceBright = tone(p.neutral, 98, 24);
  s.surfaceContainerLowest = tone(p.neutral, 100, 4);
  s.surfaceContainerLow = tone(p.neutral, 96, 10);
  s.surfaceContainer = tone(p.neutral, 94, 12);
  s.surfaceContainerHigh = tone(p.neutral, 92, 17);
  s.surfaceContainerHighest = tone(p.neutral, 90, 22);
  s.inverseSurface = tone(p.neutral, 20, 90);
  s.onInverseSurface = tone(p.neutral, 95, 20);

  s.outline = tone(p.neutralVariant, 50, 60);
  s.outlineVariant = tone(p.neutralVariant, 80, 30);
  s.shadow = tone(p.neutral, 0, 0);
  s.scrim = tone(p.neutral, 0, 0);
  return s;
}
