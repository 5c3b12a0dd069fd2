#pragma once
// Every accent-derived colour the screens use, from the settings' accent
// colour C and theme. accent, text and muted come from the theme's scheme;
// the others are plain per-channel mixes of C.

#include "settings/settings.h"

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace Accent {

/// The theme's primary: C in light, mix(C, white, 0.35) in dark.
QColor accent(const Settings &s = Settings::instance());
/// C at 27% opacity.
QColor accentSoft(const Settings &s = Settings::instance());
/// The theme's on-surface colour.
QColor text(const Settings &s = Settings::instance());
/// text at 62% opacity.
QColor muted(const Settings &s = Settings::instance());
bool dark(const Settings &s = Settings::instance());
/// Light: mix(C, white, 0.82); dark: mix(C, black, 0.45).
QColor ribbon(const Settings &s = Settings::instance());
/// Horizontal through the rectangle's vertical centre, edge to edge:
/// mix(C, black, 0.25), C, mix(C, white, 0.12); the end colours extend.
QLinearGradient titleGradient(const QRectF &rect, const Settings &s = Settings::instance());

} // namespace Accent
