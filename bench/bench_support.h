#pragma once
// What the benchmarks share: photo-like pictures made at run time, and the
// median, minimum and maximum of a series of timings.

#include <QImage>
#include <QList>
#include <QRandomGenerator>
#include <QSize>

#include <algorithm>
#include <cstdio>

namespace bench {

/// Smooth gradients with a little noise, so that encoders have real work to
/// do; `grain` sets the gradients' step in pixels (larger is smoother).
inline QImage photoLike(int index, QSize size, int grain = 2)
{
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator noise(quint32(index + 1));
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(noise.bounded(8));
      line[x] = qRgb((x / (4 * grain) + index * 11 + n) & 255, (y / (3 * grain) + n) & 255,
                     ((x + y) / (7 * grain) + index * 5) & 255);
    }
  }
  return image;
}

struct Figures
{
  double median, min, max;
};

inline Figures figures(QList<double> values)
{
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.first(), values.last()};
}

inline void print(const char *name, const Figures &f)
{
  std::printf("  %-36s median %9.3f ms   min %9.3f   max %9.3f\n", name, f.median, f.min, f.max);
}

} // namespace bench
