#pragma once
// A picture drawn into a rectangle with rounded, anti-aliased corners.

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

inline void paintRoundedPixmap(QPainter &painter, const QRectF &rect, const QPixmap &picture, qreal radius)
{
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(rect, radius, radius);
  painter.setClipPath(clip);
  painter.drawPixmap(rect.toRect(), picture);
}
