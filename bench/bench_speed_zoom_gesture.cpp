// Zoom gestures on a 24-megapixel photo, as a person makes them: the real,
// maximised viewer window (a QApplication on X) shows a 6000 x 4000 JPEG
// with its full resolution and halved copies in; then a smooth wheel (a
// fifth of a notch per step) and a touchpad pinch (4 % per step) each zoom
// in 7.5 times about a point off the centre and back out, one step every
// 1/60 s, as a 60 Hz device sends them.
//
// Figures, per gesture: every frame that painted the picture while the
// gesture ran (viewer_bench_support.h tells how a frame is caught, from the
// window's frame event to the end of its flush): median and worst, against
// the 16 ms frame budget; the picture's own paint (SmartImage's paint
// event) beside it. References measured in the same run: a plain 1:1 draw
// of a picture the size of the image area, and 100 frames of the window
// repainting the picture at rest at the same pace (the machine's own
// worst frame).
// Target: the worst frame of each gesture <= 16 ms.
// With QZ_BENCH_SHOTS=<folder>, the image area is saved there in the middle
// of the wheel zoom and after it rests.
// Usage: bench_speed_zoom_gesture [rounds]

#include "big_photo_corpus.h"
#include "viewer_bench_support.h"

#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QWheelEvent>

using namespace vbench;

namespace {

constexpr double kFrameBudgetMs = 16.0;
constexpr double kPeriodMs = 1000.0 / 60;
constexpr int kStepsEachWay = 50;

/// Times the picture's own paint events.
class PaintTimer : public QObject
{
public:
  explicit PaintTimer(QWidget *picture) : m_picture(picture) { picture->installEventFilter(this); }
  QList<QPair<double, double>> paints; ///< (end, duration) of each paint

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (watched != m_picture || event->type() != QEvent::Paint || event == m_inFlight)
      return false;
    // Delivered again from here (through the other filters and the paint
    // itself), timed around.
    QEvent *outer = std::exchange(m_inFlight, event);
    const double start = nowMs();
    QCoreApplication::sendEvent(watched, event);
    paints.append({nowMs(), nowMs() - start});
    m_inFlight = outer;
    return true;
  }

private:
  QWidget *m_picture;
  QEvent *m_inFlight = nullptr;
};

struct Gesture
{
  QList<double> frameMs, paintMs;
  int steps = 0;
  int refinedFrames = 0; ///< frames that painted the picture once the gesture ended
};

/// Sends one gesture step (factor > 1 zooms in) at point of the view.
void step(QWidget *view, bool pinch, bool in, QPointF point)
{
  const QPointF global = view->mapToGlobal(point);
  if (pinch) {
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, point,
                              point, global, in ? 0.04 : 1.0 / 1.04 - 1.0, QPointF());
    QCoreApplication::sendEvent(view, &event);
  } else {
    QWheelEvent event(point, global, QPoint(), QPoint(0, in ? 24 : -24), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
  }
}

Gesture runGesture(ViewerWindow &viewer, QWidget *view, PaintTimer &timer, bool pinch, const QString &shots)
{
  Gesture g;
  const QPointF point(view->width() * 0.4, view->height() * 0.45);
  const qsizetype framesBefore = viewer.clock().frames().size();
  const qsizetype paintsBefore = timer.paints.size();
  const double start = nowMs();
  for (int i = 0; i < 2 * kStepsEachWay; ++i) {
    const double due = start + i * kPeriodMs;
    waitUntil([&] { return nowMs() >= due; }, 1000);
    const qsizetype frames = viewer.clock().frames().size();
    step(view, pinch, i < kStepsEachWay, point);
    ++g.steps;
    // The frame of this step (or of a later one, when the loop fell behind).
    waitUntil([&] { return viewer.clock().frames().size() > frames; }, 200);
    if (!shots.isEmpty() && !pinch && i == kStepsEachWay / 2)
      view->grab().save(shots + QStringLiteral("/zoom-during-wheel.png"));
  }
  const double ended = nowMs();
  pause(700); // the gesture rests; the refined frame follows
  const QList<FrameClock::Frame> &frames = viewer.clock().frames();
  for (qsizetype i = framesBefore; i < frames.size(); ++i) {
    const FrameClock::Frame &f = frames[i];
    if (!f.main || f.endMs <= f.beginMs) // not the picture, or a grab
      continue;
    if (f.beginMs <= ended)
      g.frameMs << f.endMs - f.beginMs;
    else
      ++g.refinedFrames;
  }
  for (qsizetype i = paintsBefore; i < timer.paints.size(); ++i)
    if (timer.paints[i].first <= ended + 1)
      g.paintMs << timer.paints[i].second;
  if (qEnvironmentVariableIsSet("QZ_ZOOM_TRACE"))
    for (qsizetype i = paintsBefore; i < timer.paints.size(); ++i)
      std::fprintf(stderr, "paint %d at %.0f: %.2f ms\n", int(i - paintsBefore),
                   timer.paints[i].first - start, timer.paints[i].second);
  if (!shots.isEmpty() && !pinch)
    view->grab().save(shots + QStringLiteral("/zoom-after-wheel-rests.png"));
  return g;
}

void printGesture(const char *name, const Gesture &g)
{
  if (g.frameMs.isEmpty()) {
    std::printf("  %-22s no frame painted the picture\n", name);
    return;
  }
  const bench::Figures f = bench::figures(g.frameMs), p = bench::figures(g.paintMs);
  const auto over =
      std::count_if(g.frameMs.begin(), g.frameMs.end(), [](double ms) { return ms > kFrameBudgetMs; });
  std::printf("  %-20s %3d steps %3d frames: frame median %5.2f worst %5.2f ms (%.2f / %.2f of 16 ms), "
              "%d over 16 ms; picture's paint median %5.2f worst %5.2f; refined frames after it: %d\n",
              name, g.steps, int(g.frameMs.size()), f.median, f.max, f.median / kFrameBudgetMs,
              f.max / kFrameBudgetMs, int(over), p.median, p.max, g.refinedFrames);
}

} // namespace

int main(int argc, char **argv)
{
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2;
  const QString photo = bigphoto::ensure();
  BenchDisplay display;
  PrivateWorld world;
  QApplication app(argc, argv);
  const QString shots = qEnvironmentVariable("QZ_BENCH_SHOTS");
  if (!shots.isEmpty())
    QDir().mkpath(shots);

  std::printf("bench_speed_zoom_gesture: wheel and pinch zooms on a 6000 x 4000 JPEG, one step per 1/60 s\n");
  ViewerWindow viewer(photo);
  if (!viewer.waitReady(30000))
    return 1;
  SmartImage *picture = viewer.picture();
  QWidget *view = picture ? picture->parentWidget() : nullptr;
  if (!view)
    return 1;
  if (!waitUntil([&] { return picture->picture().size() == bigphoto::kSize && picture->hasReducedCopies(); },
                 30000)) {
    std::printf("FAIL: the full resolution did not come within 30 s\n");
    return 1;
  }
  pause(500);
  std::printf("  %s; image area %d x %d\n", qPrintable(viewer.describe()), view->width(), view->height());

  // References: a plain draw of the area's size, and a frame at rest.
  const qreal dpr = view->devicePixelRatioF();
  const QSize area = (QSizeF(view->size()) * dpr).toSize();
  QImage target(area, QImage::Format_ARGB32_Premultiplied);
  const QImage plain = bench::photoLike(3, area);
  QList<double> plainMs;
  for (int i = 0; i < 31; ++i) {
    const double start = nowMs();
    QPainter painter(&target);
    painter.drawImage(0, 0, plain);
    painter.end();
    plainMs << nowMs() - start;
  }
  // As many frames as a gesture, at the same pace, repainting the picture
  // at rest: what any frame of this window costs on this machine now.
  QList<double> restMs;
  const double restStart = nowMs();
  for (int i = 0; i < 2 * kStepsEachWay; ++i) {
    waitUntil([&] { return nowMs() >= restStart + i * kPeriodMs; }, 1000);
    const qsizetype frames = viewer.clock().frames().size();
    picture->update();
    waitUntil([&] { return viewer.clock().frames().size() > frames; }, 200);
    if (viewer.clock().frames().size() > frames) {
      const FrameClock::Frame &f = viewer.clock().frames().last();
      restMs << f.endMs - f.beginMs;
    }
  }
  bench::print("reference: plain 1:1 draw, area size", bench::figures(plainMs));
  if (!restMs.isEmpty()) {
    bench::print("reference: 100 frames at rest, 60 Hz", bench::figures(restMs));
    std::printf("  %-36s %d over 16 ms\n", "", int(std::count_if(restMs.begin(), restMs.end(), [](double ms) {
                  return ms > kFrameBudgetMs;
                })));
  }

  PaintTimer timer(picture);
  QList<double> worst;
  for (int round = 0; round < rounds; ++round) {
    for (const bool pinch : {false, true}) {
      const Gesture g = runGesture(viewer, view, timer, pinch, round == 0 ? shots : QString());
      printGesture(pinch ? "pinch (4 % a step)" : "wheel (1/5 notch)", g);
      if (!g.frameMs.isEmpty())
        worst << bench::figures(g.frameMs).max;
      std::fflush(stdout);
    }
  }
  if (worst.isEmpty())
    return 1;
  const double worstOfAll = *std::max_element(worst.begin(), worst.end());
  std::printf(
      "  worst frame of all gestures / 16 ms: %.2f   (worst frame at rest: %.2f)   target <= 1.00   %s\n",
      worstOfAll / kFrameBudgetMs, restMs.isEmpty() ? 0.0 : bench::figures(restMs).max / kFrameBudgetMs,
      verdict(worstOfAll <= kFrameBudgetMs));
  return 0;
}
