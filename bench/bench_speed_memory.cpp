// Peak resident memory of the real viewer window (a QApplication on X)
// stepping through a folder of 200 photos of 4000 x 3000 with the Right key,
// each step waiting for the new picture to be painted and a pause long
// enough for everything the viewer decodes after a step to run: the
// neighbours ahead, and the full resolution of the picture on screen (asked
// a quarter of a second after it shows). Preloading is as
// the program wires it.
//
// The photos are made in a child process and the peak (VmHWM) is reset once
// the application starts, so the figure is the viewer's own. Reference, in
// the same run: the resident size right after the window first showed its
// picture. Target: peak <= 200 MiB.
// Usage: bench_speed_memory [pause ms between steps]

#include "viewer_bench_support.h"

using namespace vbench;

int main(int argc, char **argv)
{
  const int pauseMs = argc > 1 ? std::max(0, atoi(argv[1])) : 700;
  const QStringList photos = ensureCorpus(kPhotos);
  BenchDisplay display;
  PrivateWorld world;
  QApplication app(argc, argv);
  const bool reset = resetPeakMemory();

  std::printf("bench_speed_memory: peak resident memory stepping through %d photos of 4000 x 3000\n",
              int(photos.size()));
  ViewerWindow viewer(photos.first());
  if (!viewer.waitReady(30000))
    return 1;
  const double firstShown = statusMiB("VmRSS");
  std::printf("  %s; %d ms pause after each painted step%s\n", qPrintable(viewer.describe()), pauseMs,
              reset ? "" : " (could not reset the peak: it includes the start)");

  QList<double> stepMs;
  int missed = 0;
  qint64 loaderPeak = 0; // bytes the image loader's caches held, seen after the steps
  for (int i = 1; i < photos.size(); ++i) {
    const double pressed = nowMs();
    viewer.tap(Qt::Key_Right);
    const QString key = viewer.currentKey();
    if (!waitUntil([&] { return viewer.clock().mainShownAt(key, pressed).has_value(); }, 20000))
      ++missed;
    else
      stepMs.append(*viewer.clock().mainShownAt(key, pressed) - pressed);
    viewer.clock().clear();
    pause(pauseMs);
    loaderPeak = std::max(loaderPeak, viewer.images().cachedBytes(DecodeKind::FullSize) +
                                          viewer.images().cachedBytes(DecodeKind::Thumbnail));
  }
  const double peak = statusMiB("VmHWM");
  const double end = statusMiB("VmRSS");

  std::printf("  reference: resident after the window first showed   %8.1f MiB\n", firstShown);
  std::printf("  peak resident (VmHWM) over the %d steps             %8.1f MiB\n", int(photos.size()) - 1, peak);
  std::printf("  resident at the end                                 %8.1f MiB\n", end);
  std::printf("  most held by the image loader's caches (sampled)    %8.1f MiB\n", loaderPeak / 1048576.0);
  if (!stepMs.isEmpty())
    bench::print("step: key press to painted", bench::figures(stepMs));
  if (missed)
    std::printf("  %d steps were not painted within 20 s\n", missed);
  std::printf("  peak / first shown: %.2f   target peak <= 200 MiB   %s\n", peak / firstShown,
              verdict(missed == 0 && peak <= 200.0));
  return 0;
}
