// The first picture's last visible change, as a person sees it: the viewer
// is started on a 6000 x 4000 JPEG (a separate process on an X display, a
// clean profile each run) and this driver reads two strips of the screen
// through the X server, about every 2 ms, for 3 s after the first frame.
//
//   first frame   the first look at which the picture's magenta centre is
//                 shown while the window spans the screen (as
//                 bench_speed_first_frame tells it);
//   last change   the last look, from the first frame on, at which the
//                 textured parts of the picture (left and right of the
//                 centre, and a band above it) differ from the look before
//                 by more than one level in a channel: a repaint with other
//                 pixels (another decode, another filtering), not the same
//                 pixels painted again.
//
// Target: last change <= 1.2 x first frame, medians of the same runs.
// Needs DISPLAY (1920 x 1080 with a window manager); without one it starts
// its own Xvfb and openbox. With QZ_BENCH_SHOTS=<folder>, the first run's
// screen is saved there at its first frame, at every later change, and at
// the end of the watch.
// Usage: bench_speed_late_pop [runs]

#include "big_photo_corpus.h"
#include "viewer_bench_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

using namespace vbench;

namespace {

constexpr double kWatchAfterFirstMs = 3000;
constexpr double kTimeoutMs = 30000;
constexpr int kTolerance = 1; // levels per channel: rounding, not a repaint
constexpr double kTarget = 1.2;

/// Two strips of the screen: one across the middle row (its centre tells
/// whether the picture is shown, its ends whether a window spans the
/// screen), one across a quarter of the height; the windows compared are
/// the textured parts of the picture in them.
class ScreenWatch
{
public:
  struct Look
  {
    QImage middle, upper;
  };
  struct Difference
  {
    int pixels = 0;  ///< pixels differing by more than the tolerance
    int largest = 0; ///< the largest difference of a channel
  };

  explicit ScreenWatch(QScreen *screen) : m_screen(screen)
  {
    const QRect g = screen->geometry();
    m_width = g.width();
    m_middleY = g.height() / 2 - kHalf;
    m_upperY = g.height() / 4 - kHalf;
  }

  Look look() const { return {strip(m_middleY), strip(m_upperY)}; }
  QImage wholeScreen() const { return m_screen->grabWindow(0).toImage(); }
  void takeEmpty() { m_empty = look(); }
  bool isEmpty(const Look &l) const { return l.middle == m_empty.middle && l.upper == m_empty.upper; }

  bool showsMarker(const Look &l) const
  {
    const int cx = m_width / 2;
    for (int y = 0; y < l.middle.height(); ++y)
      for (int x = cx - kHalf; x <= cx + kHalf; ++x) {
        const QRgb p = l.middle.pixel(x, y);
        if (qRed(p) < 200 || qGreen(p) > 70 || qBlue(p) < 200)
          return false;
      }
    return true;
  }

  bool spansScreen(const Look &l) const
  {
    for (int x : {kEdge, m_width - 1 - kEdge})
      if (l.middle.pixel(x, kHalf) == m_empty.middle.pixel(x, kHalf))
        return false;
    return true;
  }

  /// Compares the textured windows: in the middle strip 22 … 34 % and
  /// 66 … 78 % of the width (the picture, fitted, spans about 13 … 87 %,
  /// its centre block 38 … 62 %), in the upper strip 30 … 70 %.
  Difference compare(const Look &a, const Look &b) const
  {
    Difference d;
    const auto span = [&](const QImage &x, const QImage &y, double from, double to) {
      for (int row = 0; row < x.height(); ++row)
        for (int col = int(from * m_width); col < int(to * m_width); ++col) {
          const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
          const int largest = std::max(
              {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
          if (largest > kTolerance)
            ++d.pixels;
          d.largest = std::max(d.largest, largest);
        }
    };
    span(a.middle, b.middle, 0.22, 0.34);
    span(a.middle, b.middle, 0.66, 0.78);
    span(a.upper, b.upper, 0.30, 0.70);
    return d;
  }

private:
  QImage strip(int y) const
  {
    return m_screen->grabWindow(0, 0, y, m_width, 2 * kHalf + 1)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  static constexpr int kHalf = 4;
  static constexpr int kEdge = 40;
  QScreen *m_screen;
  int m_width = 0, m_middleY = 0, m_upperY = 0;
  Look m_empty;
};

struct Run
{
  double firstFrame = -1;
  double lastChange = -1;
  int changesAfterFirst = 0;
  ScreenWatch::Difference lastDifference;
};

std::optional<Run> runOnce(const QString &viewer, const QString &photo, const ScreenWatch &watch,
                           const QString &shots)
{
  QTemporaryDir home;
  if (!home.isValid())
    return std::nullopt;
  const QString h = home.path();
  for (const char *sub : {"config", "cache", "data", "appdata", "runtime"})
    QDir(h).mkpath(QLatin1String(sub));
  QFile::setPermissions(h + QStringLiteral("/runtime"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // A clean profile each run: no settings, no caches carried over.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), h);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), h + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), h + QStringLiteral("/cache"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), h + QStringLiteral("/data"));
  env.insert(QStringLiteral("APPDATA"), h + QStringLiteral("/appdata"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), h + QStringLiteral("/runtime"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

  QProcess process;
  process.setProgram(viewer);
  process.setArguments({photo});
  process.setProcessEnvironment(env);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // Its own process group, so that it and anything it starts end together.
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
  const double start = nowMs();
  process.start();
  if (!process.waitForStarted(5000))
    return std::nullopt;
  const qint64 pid = process.processId();

  Run run;
  std::optional<ScreenWatch::Look> previous;
  while (nowMs() - start < kTimeoutMs) {
    const double before = nowMs() - start;
    if (run.firstFrame >= 0 && before > run.firstFrame + kWatchAfterFirstMs)
      break;
    ScreenWatch::Look look = watch.look();
    if (run.firstFrame < 0 && watch.showsMarker(look) && watch.spansScreen(look)) {
      run.firstFrame = run.lastChange = before;
      if (!shots.isEmpty())
        watch.wholeScreen().save(shots + QStringLiteral("/late-pop-first-frame.png"));
    } else if (run.firstFrame >= 0 && previous) {
      const ScreenWatch::Difference d = watch.compare(*previous, look);
      if (d.pixels > 0) {
        run.lastChange = before;
        run.lastDifference = d;
        ++run.changesAfterFirst;
        if (!shots.isEmpty())
          watch.wholeScreen().save(shots + QStringLiteral("/late-pop-change-%1ms.png").arg(qRound(before)));
      }
    }
    previous = std::move(look);
    if (process.state() == QProcess::NotRunning) {
      std::fprintf(stderr, "  the viewer ended before the watch did\n");
      return std::nullopt;
    }
    QThread::usleep(1000);
  }
  if (!shots.isEmpty() && run.firstFrame >= 0)
    watch.wholeScreen().save(shots + QStringLiteral("/late-pop-end.png"));
  ::kill(-pid_t(pid), SIGKILL);
  process.waitForFinished(5000);
  // The next run starts on an empty screen.
  const double killed = nowMs();
  while (!watch.isEmpty(watch.look()) && nowMs() - killed < 5000)
    QThread::msleep(2);
  QThread::msleep(100);
  if (run.firstFrame < 0) {
    std::fprintf(stderr, "  no maximised picture within %.0f s\n", kTimeoutMs / 1000);
    return std::nullopt;
  }
  return run;
}

} // namespace

int main(int argc, char **argv)
{
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const QString photo = bigphoto::ensure();
  BenchDisplay display;
  QTemporaryDir runtime; // Qt wants a private runtime folder; the caller may have none
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  }
  QApplication application(argc, argv);
  const QString viewer = QCoreApplication::applicationDirPath() + QStringLiteral("/quelt_zalb");
  if (!QFile::exists(viewer)) {
    std::fprintf(stderr, "Missing %s: build the quelt_zalb target.\n", qPrintable(viewer));
    return 1;
  }
  const QString shots = qEnvironmentVariable("QZ_BENCH_SHOTS");
  if (!shots.isEmpty())
    QDir().mkpath(shots);

  QScreen *screen = QGuiApplication::primaryScreen();
  std::printf("bench_speed_late_pop: exec to the first frame and to the last visible change of a 6000 x 4000 "
              "JPEG\n  screen %d x %d, %d runs (one unrecorded first)\n",
              screen->geometry().width(), screen->geometry().height(), runs);
  ScreenWatch watch(screen);
  watch.takeEmpty();

  runOnce(viewer, photo, watch, {}); // warms the disk cache and the loaders
  QList<double> first, last, ratios;
  std::printf("  %-6s %12s %12s %8s %9s %14s\n", "run", "first ms", "last ms", "ratio", "changes",
              "last: px / max");
  for (int i = 0; i < runs; ++i) {
    const std::optional<Run> run = runOnce(viewer, photo, watch, i == 0 ? shots : QString());
    if (!run)
      continue;
    first << run->firstFrame;
    last << run->lastChange;
    ratios << run->lastChange / run->firstFrame;
    std::printf("  %-6d %12.1f %12.1f %8.2f %9d %8d / %3d\n", i + 1, run->firstFrame, run->lastChange,
                ratios.last(), run->changesAfterFirst, run->lastDifference.pixels,
                run->lastDifference.largest);
    std::fflush(stdout);
  }
  if (first.isEmpty())
    return 1;
  bench::print("reference: exec to first frame", bench::figures(first));
  bench::print("exec to last visible change", bench::figures(last));
  const double ratio = bench::figures(last).median / bench::figures(first).median;
  std::printf("  last change / first frame (medians): %.2f   target <= %.2f   %s\n", ratio, kTarget,
              verdict(ratio <= kTarget));
  return 0;
}
