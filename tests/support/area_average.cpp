/*
 * Weighs each source pixel by the share of the output pixel's area it covers and adds up the
 * channels in doubles, so rounding happens once, at the end.
 */
#include "support/area_average.h"

#include <algorithm>
#include <cmath>

namespace testenv {

QImage plainAreaAverage(const QImage &source, QSize target)
{
  QImage out(target, source.format());
  const double sx = double(source.width()) / target.width(), sy = double(source.height()) / target.height();
  for (int y = 0; y < target.height(); ++y)
    for (int x = 0; x < target.width(); ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (int v = int(y * sy); v < std::min(source.height(), int(std::ceil((y + 1) * sy))); ++v) {
        // The part of row v inside the output row. Reducing 3 rows to 2 makes sy 1.5: output row 0
        // takes row 0 whole and half of row 1.
        const double wy = std::min(v + 1.0, (y + 1) * sy) - std::max(double(v), y * sy);
        for (int u = int(x * sx); u < std::min(source.width(), int(std::ceil((x + 1) * sx))); ++u) {
          const double wx = std::min(u + 1.0, (x + 1) * sx) - std::max(double(u), x * sx);
          const QRgb p = reinterpret_cast<const QRgb *>(source.constScanLine(v))[u];
          // Dividing by the covered area makes the weights add up to 1.
          const double w = wx * wy / (sx * sy);
          sum[0] += w * qRed(p), sum[1] += w * qGreen(p), sum[2] += w * qBlue(p), sum[3] += w * qAlpha(p);
        }
      }
      out.setPixel(x, y, qRgba(qRound(sum[0]), qRound(sum[1]), qRound(sum[2]), qRound(sum[3])));
    }
  return out;
}

} // namespace testenv
