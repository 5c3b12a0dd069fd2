#pragma once
// Fonts at fractional logical pixel sizes (12.5, 13.5, ...): QFont takes
// whole pixel sizes only, so the size goes in as points for the device's
// logical resolution.

#include <QFont>
#include <QPaintDevice>

inline QFont fontAtPixels(QFont font, qreal pixels, const QPaintDevice &device, int weight = QFont::Normal)
{
  font.setPointSizeF(pixels * 72.0 / qMax(1, device.logicalDpiY()));
  font.setWeight(QFont::Weight(weight));
  return font;
}
