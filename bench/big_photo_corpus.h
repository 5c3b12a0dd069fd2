#pragma once
// The 24-megapixel photo of the late-pop and zoom benchmarks: 6000 x 4000,
// textured like a photo (gradients and noise, so that any resampling shows),
// with a flat magenta block over its middle third that tells from outside
// when the picture is on screen. Made once under the corpus folder
// (QZ_BENCH_CORPUS, else /tmp/quelt-bench-corpus), alone in its folder.

#include "bench_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QString>

#include <cstdio>

namespace bigphoto {

inline constexpr QRgb kMarker = 0xffff00ff;
inline const QSize kSize(6000, 4000);

inline QString path()
{
  const QString root = qEnvironmentVariable("QZ_BENCH_CORPUS", QStringLiteral("/tmp/quelt-bench-corpus"));
  return root + QStringLiteral("/big-photo-6000x4000/photo.jpg");
}

/// The photo's path, made first when missing (written under another name and
/// renamed, so that an interrupted run leaves nothing half made).
inline QString ensure()
{
  const QString target = path();
  if (QFileInfo(target).isFile())
    return target;
  std::printf("making %s (once; later runs reuse it) ...\n", qPrintable(target));
  std::fflush(stdout);
  QDir().mkpath(QFileInfo(target).path());
  QImage photo = bench::photoLike(7, kSize, 2);
  {
    QPainter painter(&photo);
    const int w = photo.width(), h = photo.height();
    painter.fillRect(QRect(w / 3, h / 3, w - 2 * (w / 3), h - 2 * (h / 3)), QColor::fromRgb(kMarker));
  }
  const QString partial = target + QStringLiteral(".part");
  if (!photo.save(partial, "JPEG", 90) || !QFile::rename(partial, target)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(target));
    std::exit(2);
  }
  return target;
}

} // namespace bigphoto
