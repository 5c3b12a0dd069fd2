// What the disk thumbnail cache saves: reading N cached thumbnails against
// decoding the same photos at 160 px wide with the decoder's own scaling
// (the strip's work without the cache), measured in the same run.
//
// Makes N photo-like JPEGs of 640 x 480 in a temporary folder, fills a cache
// there (cold: decode to 256 px, encode, write), then reads every entry back
// through a new cache instance (warm), and decodes every photo at 160 px on
// this thread as the reference. Both sides use one thread.
// Usage: bench_thumbnail_cache [photos] [rounds] [width height]

#include "bench_support.h"
#include "services/decode/image_decode.h"
#include "services/thumbnails/thumbnail_cache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <algorithm>
#include <cstdio>

using bench::Figures;
using bench::figures;
using bench::photoLike;
using bench::print;

namespace {

// Runs every request through a cache and waits for all the answers.
double timeCache(const QString &folder, const QStringList &photos, bool fetch, int *hits)
{
  ThumbnailCache cache(folder, &decodeImageFile, 1);
  QElapsedTimer timer;
  timer.start();
  QList<QFuture<ThumbnailCache::Answer>> answers;
  for (const QString &photo : photos)
    answers.append(fetch ? cache.fetch(photo) : cache.read(photo));
  QTest::qWaitFor(
      [&] { return std::all_of(answers.begin(), answers.end(), [](auto &a) { return a.isFinished(); }); },
      600000);
  const double ms = timer.nsecsElapsed() / 1e6;
  *hits = int(std::count_if(answers.begin(), answers.end(), [](auto &a) { return a.result().has_value(); }));
  return ms;
}

} // namespace

int main(int argc, char **argv)
{
  QGuiApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  const QSize size =
      argc > 4 ? QSize(std::max(1, atoi(argv[3])), std::max(1, atoi(argv[4]))) : QSize(640, 480);
  QTemporaryDir root;
  const QString folder = root.path() + "/cache/thumbnails/large";
  QStringList photos;
  for (int i = 0; i < count; ++i) {
    photos.append(root.path() + QStringLiteral("/photos/%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
    QDir().mkpath(root.path() + "/photos");
    photoLike(i, size, 1).save(photos.last(), "JPEG", 90);
  }
  std::printf("%d JPEGs of %d x %d, %d rounds\n", count, size.width(), size.height(), rounds);

  QList<double> cold, warm, reference;
  for (int round = 0; round < rounds; ++round) {
    QDir(root.path() + "/cache").removeRecursively();
    int made = 0, read = 0;
    cold.append(timeCache(folder, photos, true, &made));
    warm.append(timeCache(folder, photos, false, &read));
    if (made != count || read != count) {
      std::fprintf(stderr, "round %d: %d made, %d read back of %d\n", round, made, read, count);
      return 1;
    }
    QElapsedTimer timer;
    timer.start();
    for (const QString &photo : photos)
      if (decodeImageFile(photo, DecodeSize::toWidth(160)).image.isNull())
        return 1;
    reference.append(timer.nsecsElapsed() / 1e6);
  }
  const Figures r = figures(reference), w = figures(warm), c = figures(cold);
  print("reference: decode at 160 px", r);
  print("cold cache: decode 256 px + write", c);
  print("warm cache: read entries", w);
  std::printf("  warm / reference (median): %.2f   per thumbnail: %.2f ms read, %.2f ms decode\n",
              w.median / r.median, w.median / count, r.median / count);
  return 0;
}
