// The thumbnail strip of a folder of 5,000 JPEGs of 640 x 480 with an empty
// disk thumbnail cache, in the real, maximised viewer window (a QApplication
// on X): from the paint of the main picture to the first thumbnail painted,
// and to every thumbnail in view painted. Each run opens a new window on the
// folder with a new, empty XDG_CACHE_HOME.
//
// Reference, in the same run: one decode of such a JPEG scaled to 160 px
// wide (DecodeSize::toWidth(160)). Targets: first <= 150 ms; all in view
// <= items in view x reference / cores x 1.3.
// Usage: bench_speed_thumbnails_cold [runs]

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

  std::printf("bench_speed_thumbnails_cold: strip of a folder of %d JPEGs of 640 x 480, empty disk cache\n",
              int(photos.size()));
  const std::optional<StripSeries> series = timeStripRuns(photos, runs, true, [&world](int run) {
    world.useCacheFolder(QStringLiteral("cache-cold-%1").arg(run));
  });
  if (!series)
    return 1;
  printStripFigures(*series);
  return 0;
}
