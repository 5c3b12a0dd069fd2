#pragma once
// Material 3 colour scheme generated from one seed colour ("tonal spot",
// the default variant at standard contrast), computed in the HCT colour
// space (CAM16 hue and chroma, CIE L* tone).

#include <QColor>

/// The colour roles of a Material 3 scheme.
struct ColorScheme
{
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
  QColor surfaceDim, surfaceBright;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
      surfaceContainerHighest;
  QColor inverseSurface, onInverseSurface;
  QColor outline, outlineVariant, shadow, scrim;
};

/// The tonal-spot scheme for a seed colour (alpha ignored), light or dark.
ColorScheme tonalSpotScheme(QRgb seed, bool dark);
