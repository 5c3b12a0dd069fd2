// A step to the next photo after a pause, as a person sees it: from the
// Right key press sent to the real, maximised viewer window (a QApplication
// on X) to the end of the paint that shows the next 4000 x 3000 JPEG
// (viewer_bench_support.h tells how the paint is caught). Each step comes
// after a pause of 1.5 s, the time the viewer has to get ready.
//
// Reference, in the same run: one decode of the same photo fitted to the
// screen (decodeImageFile with DecodeSize::withinBox(screen)).
// Target: step <= 20 ms and <= 0.5 x reference.
// Usage: bench_speed_step [steps]

#include "viewer_bench_support.h"

using namespace vbench;

int main(int argc, char **argv)
{
  const int steps = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
  const QStringList photos = ensureCorpus(kPhotos);
  BenchDisplay display;
  PrivateWorld world;
  QApplication app(argc, argv);

  std::printf("bench_speed_step: Right after a 1.5 s pause, to the paint of the next 4000 x 3000 JPEG\n");
  ViewerWindow viewer(photos.first());
  if (!viewer.waitReady(30000))
    return 1;
  std::printf("  %s; folder of %d photos, %d steps\n", qPrintable(viewer.describe()), int(photos.size()),
              steps);

  QList<double> stepMs, paintMs, referenceMs;
  bool allShown = true;
  int framesBefore = 0; // frames painted between the key and the one that showed the picture
  for (int i = 0; i < steps; ++i) {
    const QString next = photos.at((viewer.state().index() + 1) % photos.size());
    referenceMs.append(screenDecodeMs(next, viewer.screenBox()));
    pause(1500);
    const double pressed = nowMs();
    viewer.tap(Qt::Key_Right);
    const QString key = viewer.currentKey();
    if (viewer.state().current() != next)
      std::printf("  (the step went to %s, not the next file)\n", qPrintable(viewer.state().current().value_or("")));
    if (!waitUntil([&] { return viewer.clock().mainShownAt(key, pressed).has_value(); }, 20000)) {
      std::printf("  step %d: the picture was not painted within 20 s\n", i + 1);
      allShown = false;
      continue;
    }
    const FrameClock::Frame frame = *viewer.clock().mainShownFrame(key, pressed);
    stepMs.append(frame.endMs - pressed);
    paintMs.append(frame.endMs - frame.beginMs);
    for (const FrameClock::Frame &f : viewer.clock().frames())
      if (f.endMs > pressed && f.endMs < frame.endMs)
        ++framesBefore;
  }
  if (stepMs.isEmpty())
    return 1;

  const bench::Figures reference = bench::figures(referenceMs), step = bench::figures(stepMs);
  bench::print("reference: one screen-size decode", reference);
  bench::print("step: key press to painted", step);
  bench::print("  of which the frame that showed it", bench::figures(paintMs));
  std::printf("  frames painted before it, per step: %.1f\n", double(framesBefore) / stepMs.size());
  const double ratio = step.median / reference.median;
  const bool pass = allShown && step.median <= 20.0 && ratio <= 0.5;
  std::printf("  step / reference (median): %.3f   target <= 20 ms and <= 0.5   %s\n", ratio, verdict(pass));
  return 0;
}
