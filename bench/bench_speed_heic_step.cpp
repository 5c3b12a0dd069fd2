// A step to the next HEIC photo after a pause, in the real, maximised viewer
// window (a QApplication on X): from the Right key press to the end of the
// paint that shows it. HEIC goes through the program's converter (its worker
// process, beside this executable) before it is decoded, with an empty
// conversion cache (a private XDG_CACHE_HOME).
//
// Only 8 HEICs (made once with heif-enc from the 4000 x 3000 JPEG photos):
// encoding a 12-megapixel HEIC takes seconds. Reference, in the same run:
// the same step to the next 4000 x 3000 JPEG in a folder of JPEGs (as
// bench_speed_step measures it). Target: HEIC step <= 2 x JPEG step.
// Usage: bench_speed_heic_step [jpeg steps]

#include "viewer_bench_support.h"

using namespace vbench;

namespace {

/// Steps right `steps` times after 1.5 s each; the times to the paint.
QList<double> timeSteps(ViewerWindow &viewer, int steps)
{
  QList<double> times;
  for (int i = 0; i < steps; ++i) {
    pause(1500);
    const double pressed = nowMs();
    viewer.tap(Qt::Key_Right);
    const QString key = viewer.currentKey();
    if (!waitUntil([&] { return viewer.clock().mainShownAt(key, pressed).has_value(); }, 60000)) {
      std::printf("  step %d: %s was not painted within 60 s\n", i + 1,
                  qPrintable(QFileInfo(*viewer.state().current()).fileName()));
      continue;
    }
    times.append(*viewer.clock().mainShownAt(key, pressed) - pressed);
  }
  return times;
}

} // namespace

int main(int argc, char **argv)
{
  const int jpegSteps = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const QStringList heics = ensureCorpus(kHeicPhotos);
  const QStringList photos = kPhotos.files();
  BenchDisplay display;
  PrivateWorld world;
  QApplication app(argc, argv);

  std::printf("bench_speed_heic_step: Right after a 1.5 s pause, to the paint of the next HEIC (4000 x 3000)\n");
  std::printf("  only %d HEICs (encoding is slow), %d steps; reference: the JPEG step in the same run\n",
              int(heics.size()), int(heics.size()) - 1);
  QList<double> jpegMs, heicMs;
  {
    ViewerWindow viewer(photos.first());
    if (!viewer.waitReady(30000))
      return 1;
    std::printf("  %s\n", qPrintable(viewer.describe()));
    jpegMs = timeSteps(viewer, jpegSteps);
  }
  {
    ViewerWindow viewer(heics.first());
    if (!viewer.waitReady(120000))
      return 1;
    heicMs = timeSteps(viewer, int(heics.size()) - 1);
  }
  if (jpegMs.isEmpty() || heicMs.isEmpty()) {
    std::printf("  FAIL: steps were not painted\n");
    return 1;
  }

  const bench::Figures jpeg = bench::figures(jpegMs), heic = bench::figures(heicMs);
  bench::print("reference: JPEG step, key to painted", jpeg);
  bench::print("HEIC step: key press to painted", heic);
  const double ratio = heic.median / jpeg.median;
  std::printf("  HEIC / JPEG (median): %.2f   target <= 2   %s\n", ratio,
              verdict(ratio <= 2.0 && heicMs.size() == heics.size() - 1));
  return 0;
}
