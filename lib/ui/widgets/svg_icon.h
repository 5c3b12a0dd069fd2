#pragma once
// Icons of assets/icons/ drawn with QtSvg and tinted: every opaque pixel of
// the artwork takes the given colour, its coverage kept as alpha.

#include <QColor>
#include <QPixmap>
#include <QString>

namespace SvgIcon {

/// The resource path of a named icon: ":/assets/icons/<name>.svg".
QString resourcePath(const QString &name);

/// The icon `name` at `size` logical pixels in `colour`, rendered for the
/// device pixel ratio dpr. A missing icon gives a transparent pixmap.
QPixmap pixmap(const QString &name, int size, const QColor &colour, qreal dpr = 1.0);

} // namespace SvgIcon
