#pragma once
// Geometry rules of the camera-raw decoder, kept apart so they can be tested.

#include <QImage>
#include <QSize>

namespace worker {

/// True when an embedded preview of `preview` pixels can stand for the raw
/// picture of `raw` pixels: in either orientation, each side at least 90 % of
/// the raw's (cameras store their full-size JPEG a few pixels smaller than the
/// raw's visible area).
bool previewCoversRaw(QSize preview, QSize raw);

/// Applies LibRaw's orientation code (the "flip" of dcraw: bit 0 mirrors the
/// columns, bit 1 the rows, bit 2 then swaps rows and columns; 3 = half turn,
/// 5 = quarter turn anticlockwise, 6 = quarter turn clockwise).
QImage applyRawFlip(const QImage &image, int flip);

/// True when LibRaw's orientation swaps width and height.
inline bool rawFlipSwapsSides(int flip) { return (flip & 4) != 0; }

} // namespace worker
