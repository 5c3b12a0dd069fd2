// The thumbnail strip of a folder of 5,000 JPEGs of 640 x 480 with a warm
// disk thumbnail cache, in the real, maximised viewer window (a QApplication
// on X): a first window fills the cache and closes; each timed run is a new
// window (new services, nothing in memory) on the same XDG_CACHE_HOME. Timed
// from the paint of the main picture to every thumbnail in view painted.
//
// Reference, in the same run: one decode of such a JPEG scaled to 160 px
// wide, printed for scale. Target: all in view <= 100 ms after the main
// picture.
// Usage: bench_speed_thumbnails_warm [runs]

#include "viewer_bench_support.h"
#include "viewer_bench_strip.h"

using namespace vbench;

int main(int argc, char **argv)
{
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const QStringList photos = ensureCorpus(kSmallPhotos);
  BenchDisplay display;
  PrivateWorld world;
  QApplication app(argc, argv);

  std::printf("bench_speed_thumbnails_warm: strip of a folder of %d JPEGs of 640 x 480, warm disk cache\n",
              int(photos.size()));
  world.useCacheFolder(QStringLiteral("cache-warm"));
  std::printf("  filling the cache:\n");
  if (!timeStrip(photos.first(), true))
    return 1;
  std::printf("  warm runs:\n");
  const std::optional<StripSeries> series = timeStripRuns(photos, runs, false, [](int) {});
  if (!series)
    return 1;
  printStripFigures(*series, 100.0);
  return 0;
}
