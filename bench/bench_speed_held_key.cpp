// Right held down for 3 s over 4000 x 3000 JPEGs, in the real, maximised
// viewer window (a QApplication on X): the first press, then auto-repeated
// presses (isAutoRepeat) every 1/30 s after 500 ms, as a keyboard repeats,
// then the release. Presses whose time came while the interface thread was
// busy are sent together when it is free again, as queued window-system
// events would be.
//
// Figure: the mean time between distinct pictures painted while the key is
// held (the time held divided by the count of distinct pictures painted; the
// whole hold when none was), against one screen-size decode of the
// same photos measured in the same run. Target: <= 1.3 x reference.
// After the release, the current picture must be painted (and the
// information line name it) within one reference decode time; the time until
// it is painted at screen size (pictures shown in passing while the key is
// held may be smaller decodes) is printed beside it. Each run also decodes
// the picture it stopped on (fitted to the screen, after the run) and gives
// the release time as a ratio of that decode: within one decode in every
// run is the target.
// Usage: bench_speed_held_key [holds]

#include "viewer_bench_support.h"

#include "ui/widgets/elided_label.h"
#include "viewer/info_line.h"

using namespace vbench;

namespace {

constexpr int kHoldMs = 3000;
constexpr int kRepeatDelayMs = 500;
constexpr double kRepeatPeriodMs = 1000.0 / 30;

struct Hold
{
  int pictures = 0;          ///< distinct pictures painted while held
  double meanBetweenMs = 0;  ///< time held / pictures
  double settleMs = -1;      ///< release to the current picture painted (0: already)
  /// Release to the current picture painted at screen size: a picture shown
  /// in passing may be a smaller decode.
  double screenSizeMs = -1;
  bool infoLineRight = false;
};

Hold holdRight(ViewerWindow &viewer)
{
  const qint64 pictureBefore = viewer.picture()->picture().cacheKey();
  const double pressed = nowMs();
  viewer.key(QEvent::KeyPress, Qt::Key_Right);
  int repeats = 0;
  QTimer repeater;
  repeater.setTimerType(Qt::PreciseTimer);
  QObject::connect(&repeater, &QTimer::timeout, [&] {
    const double held = nowMs() - pressed;
    const int due = held < kRepeatDelayMs ? 0 : int((held - kRepeatDelayMs) / kRepeatPeriodMs) + 1;
    for (; repeats < due && held < kHoldMs; ++repeats)
      viewer.key(QEvent::KeyPress, Qt::Key_Right, true);
  });
  repeater.start(5);
  pause(kHoldMs);
  repeater.stop();
  const double released = nowMs();
  viewer.key(QEvent::KeyRelease, Qt::Key_Right);

  // Distinct pictures painted during the hold, in order: the picture of
  // each step when shown, or one shown in passing under a newer step's key.
  Hold hold;
  QString last;
  qint64 lastPicture = pictureBefore;
  for (const FrameClock::Frame &f : viewer.clock().frames())
    if (f.endMs >= pressed && f.endMs <= released && f.main && f.main->picture != 0 &&
        f.main->picture != lastPicture) {
      lastPicture = f.main->picture;
      if (f.main->shown)
        last = f.main->key;
      ++hold.pictures;
    }
  hold.meanBetweenMs = (released - pressed) / std::max(1, hold.pictures);

  const QString key = viewer.currentKey();
  const auto shownSinceRelease = [&]() -> std::optional<double> {
    if (last == key)
      return released; // the last picture painted while held is the current one
    return viewer.clock().mainShownAt(key, released);
  };
  if (waitUntil([&] { return shownSinceRelease().has_value(); }, 20000)) {
    hold.settleMs = *shownSinceRelease() - released;
    const auto *info = viewer.page()->findChild<ElidedLabel *>(QStringLiteral("viewer-info-line"));
    const QString text = info ? info->text() : QString();
    const QString expected = infoLine(infoFacts(viewer.state()), Settings::instance().lang() == "fr");
    hold.infoLineRight = info && !expected.isEmpty() && text == expected &&
                         text.contains(QFileInfo(*viewer.state().current()).fileName());
  }
  const QSize screenSize = QSize(4000, 3000).scaled(viewer.screenBox(), Qt::KeepAspectRatio);
  const auto screenSizeSinceRelease = [&]() -> std::optional<double> {
    for (const FrameClock::Frame &f : viewer.clock().frames())
      if (f.main && f.main->shown && f.main->key == key && f.main->size == screenSize)
        return std::max(f.endMs, released);
    return std::nullopt;
  };
  if (waitUntil([&] { return screenSizeSinceRelease().has_value(); }, 20000))
    hold.screenSizeMs = *screenSizeSinceRelease() - released;
  std::printf("  %s  pictures %3d  mean between %7.1f ms  %d repeats  release->current %7.1f ms"
              "  ->screen size %7.1f ms  info %s\n",
              qPrintable(QFileInfo(*viewer.state().current()).fileName()), hold.pictures, hold.meanBetweenMs,
              repeats, hold.settleMs, hold.screenSizeMs, hold.infoLineRight ? "right" : "WRONG");
  return hold;
}

} // namespace

int main(int argc, char **argv)
{
  const int holds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const QStringList photos = ensureCorpus(kPhotos);
  BenchDisplay display;
  PrivateWorld world;
  QApplication app(argc, argv);

  std::printf("bench_speed_held_key: Right held %d s (repeats at 30 Hz after %d ms) over 4000 x 3000 JPEGs\n",
              kHoldMs / 1000, kRepeatDelayMs);
  ViewerWindow viewer(photos.first());
  if (!viewer.waitReady(30000))
    return 1;
  std::printf("  %s; folder of %d photos, %d holds\n", qPrintable(viewer.describe()), int(photos.size()), holds);

  QList<double> referenceMs, betweenMs, settleMs, screenSizeMs, ratios;
  bool settled = true;
  for (int h = 0; h < holds; ++h) {
    // The reference: photos about to be passed over, decoded fitted to the screen.
    for (int i = 1; i <= 3; ++i)
      referenceMs.append(
          screenDecodeMs(photos.at((viewer.state().index() + i * 7) % photos.size()), viewer.screenBox()));
    pause(1500);
    const Hold hold = holdRight(viewer);
    betweenMs.append(hold.meanBetweenMs);
    settleMs.append(hold.settleMs);
    screenSizeMs.append(hold.screenSizeMs);
    settled = settled && hold.settleMs >= 0 && hold.infoLineRight;
    // One decode of the picture stopped on, once the run has ended.
    pause(300);
    const double ownMs = screenDecodeMs(*viewer.state().current(), viewer.screenBox());
    ratios.append(hold.settleMs / ownMs);
    std::printf("    its own decode %7.1f ms   release / its decode %.2f\n", ownMs, ratios.last());
  }

  const bench::Figures reference = bench::figures(referenceMs), between = bench::figures(betweenMs),
                       settle = bench::figures(settleMs);
  bench::print("reference: one screen-size decode", reference);
  bench::print("held: mean time between pictures", between);
  bench::print("release to current picture painted", settle);
  bench::print("release to it at screen size", bench::figures(screenSizeMs));
  const double ratio = between.median / reference.median;
  std::printf("  between / reference (median): %.3f   target <= 1.3   %s\n", ratio, verdict(ratio <= 1.3));
  const bool settlePass = settled && settle.max <= reference.median;
  std::printf("  after release: current picture painted within one decode (%.1f ms), info line right   %s\n",
              reference.median, verdict(settlePass));
  const double worst = *std::max_element(ratios.cbegin(), ratios.cend());
  std::printf("  release / a decode of the picture released on, worst of %d runs: %.2f   target <= 1   %s\n",
              int(ratios.size()), worst, verdict(settled && worst <= 1.0));
  return 0;
}
