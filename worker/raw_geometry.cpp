/*
 * Compares sizes by long and short side, so orientation does not matter, and turns images in
 * mirror-then-transpose order.
 */
#include "raw_geometry.h"

#include <QTransform>
#include <algorithm>

namespace worker {

bool previewCoversRaw(QSize preview, QSize raw)
{
  if (preview.isEmpty() || raw.isEmpty())
    return false;
  const qint64 previewLong = std::max(preview.width(), preview.height());
  const qint64 previewShort = std::min(preview.width(), preview.height());
  const qint64 rawLong = std::max(raw.width(), raw.height());
  const qint64 rawShort = std::min(raw.width(), raw.height());
  // Integer form of the 90 % rule: a 6000 x 4000 raw needs at least 5400 x 3600.
  return previewLong * 10 >= rawLong * 9 && previewShort * 10 >= rawShort * 9;
}

QImage applyRawFlip(const QImage &image, int flip)
{
  QImage result = image;
  if (flip & 3)
    result = result.mirrored((flip & 1) != 0, (flip & 2) != 0);
  // Must follow the mirroring: transposing first would exchange the results of codes 5 and 6.
  if (flip & 4) // transpose = quarter turn clockwise, then mirror the columns
    result = result.transformed(QTransform().rotate(90)).mirrored(true, false);
  return result;
}

} // namespace worker
