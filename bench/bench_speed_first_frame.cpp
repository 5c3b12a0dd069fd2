// Start-up speed as a person sees it: from exec to the first frame on screen
// that shows the picture in a maximised window. The programs run as separate
// processes on an X display; this driver watches a strip of the screen
// through the X server and notes when the picture's magenta centre appears
// while the window spans the screen. Measures, runs interleaved:
//   (1) the viewer on a 6000x4000 JPEG against a bare Qt program (floor_viewer)
//       that decodes at screen size and paints the picture maximised;
//   (2) the viewer on a 4000x3000 PNG of 15 MB against gpicview (Debian's
//       package, when installed: scripts/bench.sh installs it), both opening
//       maximised (gpicview's own setting open_maximized), and against
//       gpicview as it opens by default, in a window fitted to the picture
//       (its figure: the centre first shown);
//   (5) the viewer on the first photo of a 5,000-photo folder against the
//       same photo alone in its folder.
// Needs DISPLAY (1920x1080 with a window manager); without one it starts its
// own Xvfb and openbox. Usage: bench_speed_first_frame [runs]
// With QZ_FIRST_FRAME_TRACE set, each run's exec and first-frame wall-clock
// times go to stderr, to line up with time stamps the programs log there.
// QZ_FIRST_FRAME_COMPARE=<another build's quelt_zalb> adds that build on the
// JPEG and the PNG, interleaved with this one (an older commit, say), with
// the ratio of this build to it.

#include "bench_support.h"
#include "process_bench_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace pbench;

constexpr QRgb kMarker = 0xffff00ff; // the pictures' flat magenta centre
constexpr int kManyPhotos = 5000;
constexpr double kTimeoutMs = 30000;

// --- Pictures ---------------------------------------------------------------

void markCentre(QImage &image)
{
  QPainter painter(&image);
  const int w = image.width(), h = image.height();
  painter.fillRect(QRect(w / 3, h / 3, w - 2 * (w / 3), h - 2 * (h / 3)), QColor::fromRgb(kMarker));
}

bool saveJpeg(const QImage &image, const QString &path) { return image.save(path, "JPEG", 85); }

/// Gradients with three bits of noise in each channel, which PNG compresses
/// about as badly as a photograph: 4000 x 3000 makes about 15 MB.
QImage noisyPhoto(QSize size)
{
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator noise(7);
  for (int y = 0; y < size.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      const quint32 n = noise.generate();
      line[x] = qRgb((x / 8 + int(n & 7)) & 255, (y / 6 + int((n >> 3) & 7)) & 255,
                     ((x + y) / 14 + int((n >> 6) & 7)) & 255);
    }
  }
  return image;
}

/// The corpora, made once and kept in the temporary folder; a folder left
/// half made (no "ready" mark) is made again.
struct Corpora
{
  QString bigPhoto, bigPng, manyFirst, oneFirst;

  bool prepare()
  {
    const QString root = QDir::tempPath() + QStringLiteral("/quelt_zalb_bench_first_frame_v1");
    bigPhoto = root + QStringLiteral("/big/photo_6000x4000.jpg");
    bigPng = root + QStringLiteral("/png/picture_4000x3000.png");
    manyFirst = root + QStringLiteral("/many/photo_00000.jpg");
    oneFirst = root + QStringLiteral("/one/photo_00000.jpg");
    const QString ready = root + QStringLiteral("/ready");
    if (QFile::exists(ready))
      return preparePng();
    QDir(root).removeRecursively();
    for (const char *sub : {"big", "many", "one"})
      QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    std::printf("Making the pictures in %s ...\n", qPrintable(root));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();

    QImage big = bench::photoLike(1, QSize(6000, 4000));
    markCentre(big);
    if (!saveJpeg(big, bigPhoto))
      return false;
    big = {};

    std::atomic<bool> ok{true};
    const auto makeShare = [&](int first) {
      for (int i = first; i < kManyPhotos; i += 2) {
        QImage photo = bench::photoLike(i, QSize(640, 480));
        if (i == 0)
          markCentre(photo);
        if (!saveJpeg(photo, root + QStringLiteral("/many/photo_%1.jpg").arg(i, 5, 10, QLatin1Char('0'))))
          ok = false;
      }
    };
    std::thread other(makeShare, 1);
    makeShare(0);
    other.join();
    if (!ok || !QFile::copy(manyFirst, oneFirst))
      return false;
    QFile mark(ready);
    if (!mark.open(QIODevice::WriteOnly))
      return false;
    std::printf("  made in %.1f s\n", timer.elapsed() / 1000.0);
    return preparePng();
  }

  /// The PNG, made apart: it came after the first corpora were made.
  bool preparePng() const
  {
    if (QFile::exists(bigPng))
      return true;
    QDir().mkpath(QFileInfo(bigPng).path());
    QImage png = noisyPhoto(QSize(4000, 3000));
    markCentre(png);
    const QString part = bigPng + QStringLiteral(".part");
    return png.convertToFormat(QImage::Format_RGB888).save(part, "PNG") && QFile::rename(part, bigPng);
  }
};

// --- Watching the screen ----------------------------------------------------

/// Reads a strip of the screen across its middle row: its centre tells
/// whether the picture is shown, its two ends whether a window spans the
/// screen (they differ from the empty screen's).
class ScreenWatch
{
public:
  explicit ScreenWatch(QScreen *screen) : m_screen(screen)
  {
    const QRect g = screen->geometry();
    m_width = g.width();
    m_y = g.height() / 2 - kHalf;
  }

  QImage grab() const
  {
    return m_screen->grabWindow(0, 0, m_y, m_width, 2 * kHalf + 1)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  void takeEmpty() { m_empty = grab(); }

  bool isEmpty(const QImage &strip) const { return strip == m_empty; }

  bool showsMarker(const QImage &strip) const
  {
    const int cx = m_width / 2;
    for (int y = 0; y < strip.height(); ++y) {
      for (int x = cx - kHalf; x <= cx + kHalf; ++x) {
        const QRgb p = strip.pixel(x, y);
        if (qRed(p) < 200 || qGreen(p) > 70 || qBlue(p) < 200)
          return false;
      }
    }
    return true;
  }

  bool spansScreen(const QImage &strip) const
  {
    const int y = kHalf;
    for (int x : {kEdge, m_width - 1 - kEdge}) {
      if (strip.pixel(x, y) == m_empty.pixel(x, y))
        return false;
    }
    return true;
  }

private:
  static constexpr int kHalf = 4; // the centre block is 9 x 9
  static constexpr int kEdge = 40;
  QScreen *m_screen;
  int m_width = 0, m_y = 0;
  QImage m_empty;
};

struct Program
{
  const char *name;
  QString path;
  QString argument;
  /// False for a program that opens a window fitted to the picture: its
  /// time is when the picture's centre first shows.
  bool maximised = true;
  /// Settings written into the clean profile before the program starts.
  std::function<void(const QString &home)> prepareHome = {};
};

/// gpicview's own setting: open maximised, as this viewer does.
void gpicviewMaximised(const QString &home)
{
  QDir(home).mkpath(QStringLiteral("config/gpicview"));
  QFile conf(home + QStringLiteral("/config/gpicview/gpicview.conf"));
  if (conf.open(QIODevice::WriteOnly))
    conf.write("[General]\nopen_maximized=1\n");
}

struct Timing
{
  double shown = -1;     // the centre first shows the picture
  double maximised = -1; // ... while the window spans the screen
};

std::optional<Timing> runOnce(const Program &program, const ScreenWatch &watch)
{
  QTemporaryDir home;
  if (!home.isValid())
    return std::nullopt;
  const QString h = home.path();
  // A clean profile each run: no settings, no caches carried over.
  const QStringList env = cleanProfile(h);
  if (program.prepareHome)
    program.prepareHome(h);

  const bool trace = !qEnvironmentVariableIsEmpty("QZ_FIRST_FRAME_TRACE");
  const double wallStart = wallSeconds();
  const double start = nowMs();
  const pid_t pid = spawn(program.path, {program.argument}, env);
  if (pid <= 0)
    return std::nullopt;
  Timing timing;
  while (nowMs() - start < kTimeoutMs) {
    const double before = nowMs();
    const QImage strip = watch.grab();
    if (watch.showsMarker(strip)) {
      if (timing.shown < 0)
        timing.shown = before - start;
      if (!program.maximised) {
        timing.maximised = timing.shown;
        break;
      }
      if (watch.spansScreen(strip)) {
        timing.maximised = before - start;
        if (trace)
          std::fprintf(stderr, "TRACE %s: exec at %.6f, picture maximised at %.6f (+%.1f ms)\n", program.name,
                       wallStart, wallStart + timing.maximised / 1000, timing.maximised);
        break;
      }
    }
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "  %s ended before showing the picture\n", program.name);
      return std::nullopt;
    }
    QThread::usleep(1000);
  }
  killGroup(pid);
  // The next run starts on an empty screen.
  const double killed = nowMs();
  while (!watch.isEmpty(watch.grab()) && nowMs() - killed < 5000)
    QThread::msleep(2);
  QThread::msleep(100);
  if (timing.maximised < 0) {
    std::fprintf(stderr, "  %s: no maximised picture within %.0f s (centre seen: %s)\n", program.name,
                 kTimeoutMs / 1000, timing.shown < 0 ? "no" : "yes");
    return std::nullopt;
  }
  return timing;
}

struct Series
{
  Program program;
  QList<double> shown, maximised;
};

void printRow(const Series &s)
{
  if (s.maximised.isEmpty()) {
    std::printf("  %-40s no successful run\n", s.program.name);
    return;
  }
  const bench::Figures m = bench::figures(s.maximised), c = bench::figures(s.shown);
  std::printf("  %-40s %9.1f %9.1f %9.1f   %9.1f\n", s.program.name, m.median, m.min, m.max, c.median);
}

void printRatio(const char *label, const Series &measured, const Series &reference, double target)
{
  if (measured.maximised.isEmpty() || reference.maximised.isEmpty())
    return;
  const double ratio = bench::figures(measured.maximised).median / bench::figures(reference.maximised).median;
  std::printf("  %-40s %6.2f x   (target <= %.2f: %s)\n", label, ratio, target,
              ratio <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::optional<OwnDisplay> ownDisplay;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    ownDisplay.emplace();
    if (!ownDisplay->start()) {
      std::fprintf(stderr, "No DISPLAY, and no virtual display could be started (Xvfb, openbox).\n");
      return 1;
    }
  }
  qputenv("QT_QPA_PLATFORM", "xcb"); // the screen is read through the X server
  QTemporaryDir runtime;             // Qt wants a private runtime folder; the caller may have none
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  }
  QGuiApplication application(argc, argv);

  const QString bin = QCoreApplication::applicationDirPath();
  const QString viewer = bin + QStringLiteral("/quelt_zalb"), floor = bin + QStringLiteral("/floor_viewer");
  for (const QString &program : {viewer, floor}) {
    if (!QFile::exists(program)) {
      std::fprintf(stderr, "Missing %s: build the quelt_zalb and floor_viewer targets.\n",
                   qPrintable(program));
      return 1;
    }
  }
  Corpora corpora;
  if (!corpora.prepare()) {
    std::fprintf(stderr, "Could not make the pictures.\n");
    return 1;
  }

  QScreen *screen = QGuiApplication::primaryScreen();
  std::printf("Screen %dx%d, %d runs of each, interleaved\n", screen->geometry().width(),
              screen->geometry().height(), runs);
  ScreenWatch watch(screen);
  watch.takeEmpty();
  {
    QElapsedTimer cost;
    cost.start();
    for (int i = 0; i < 50; ++i)
      watch.grab();
    std::printf("One look at the screen takes %.2f ms\n", cost.nsecsElapsed() / 50e6);
  }

  std::vector<Series> series{
      {{"(1) viewer, 6000x4000 JPEG", viewer, corpora.bigPhoto}, {}, {}},
      {{"(1) floor_viewer, 6000x4000 JPEG", floor, corpora.bigPhoto}, {}, {}},
      {{"(5) viewer, first of 5,000 photos", viewer, corpora.manyFirst}, {}, {}},
      {{"(5) viewer, same photo alone", viewer, corpora.oneFirst}, {}, {}},
      {{"(2) viewer, 4000x3000 PNG", viewer, corpora.bigPng}, {}, {}},
  };
  // Another build of the viewer, compared in the same run.
  const QString compared = qEnvironmentVariable("QZ_FIRST_FRAME_COMPARE");
  if (!compared.isEmpty()) {
    if (!QFileInfo(compared).isExecutable()) {
      std::fprintf(stderr, "QZ_FIRST_FRAME_COMPARE: %s is not a program.\n", qPrintable(compared));
      return 1;
    }
    series.push_back({{"(1) compared build, 6000x4000 JPEG", compared, corpora.bigPhoto}, {}, {}});
    series.push_back({{"(2) compared build, 4000x3000 PNG", compared, corpora.bigPng}, {}, {}});
  }
  // The peer, a Debian package: measured when installed.
  const QString gpicview = QStandardPaths::findExecutable(QStringLiteral("gpicview"));
  if (!gpicview.isEmpty()) {
    series.push_back(
        {{"(2) gpicview maximised, 4000x3000 PNG", gpicview, corpora.bigPng, true, gpicviewMaximised},
         {},
         {}});
    series.push_back({{"(2) gpicview own window, 4000x3000 PNG", gpicview, corpora.bigPng, false}, {}, {}});
  } else {
    std::printf("gpicview is not installed: the PNG is measured alone (scripts/bench.sh installs it)\n");
  }
  // QZ_FIRST_FRAME_ONLY=<parts of names, separated by |>: only those series
  // (a quicker look).
  const QStringList only =
      qEnvironmentVariable("QZ_FIRST_FRAME_ONLY").split(QLatin1Char('|'), Qt::SkipEmptyParts);
  if (!only.isEmpty()) {
    std::erase_if(series, [&](const Series &s) {
      return std::none_of(only.begin(), only.end(), [&](const QString &part) {
        return QString::fromUtf8(s.program.name).contains(part);
      });
    });
  }
  // One unrecorded run of each warms the disk cache and the loaders.
  for (const Series &s : series)
    runOnce(s.program, watch);
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < series.size(); ++k) {
      // Order turned each round, so a slow spell of the machine hits all alike.
      Series &s = series[(k + size_t(run)) % series.size()];
      if (const auto t = runOnce(s.program, watch)) {
        s.shown << t->shown;
        s.maximised << t->maximised;
      }
    }
    std::printf("  round %d of %d done\n", run + 1, runs);
    std::fflush(stdout);
  }

  std::printf("\nExec to first frame with the picture, maximised (own window: its centre shown) (ms)"
              "   [last column: centre first shown]\n");
  std::printf("  %-40s %9s %9s %9s   %9s\n", "", "median", "min", "max", "centre");
  for (const Series &s : series)
    printRow(s);
  std::printf("\nRatios of medians\n");
  const auto named = [&](const char *name) -> const Series * {
    for (const Series &s : series)
      if (QString::fromUtf8(s.program.name).startsWith(QLatin1String(name)))
        return &s;
    return nullptr;
  };
  const auto ratio = [&](const char *label, const char *measured, const char *reference, double target) {
    if (const Series *m = named(measured), *r = named(reference); m && r)
      printRatio(label, *m, *r, target);
  };
  ratio("(1) viewer / floor_viewer", "(1) viewer", "(1) floor_viewer", 1.05);
  ratio("(2) viewer / gpicview maximised", "(2) viewer", "(2) gpicview maximised", 0.80);
  ratio("(2) viewer / gpicview own window", "(2) viewer", "(2) gpicview own window", 0.80);
  ratio("(1) viewer / compared build", "(1) viewer", "(1) compared build", 1.00);
  ratio("(2) viewer / compared build", "(2) viewer", "(2) compared build", 1.00);
  ratio("(5) 5,000-photo folder / photo alone", "(5) viewer, first", "(5) viewer, same", 1.10);
  // A missed target is a figure; a series with no run at all is a broken measurement.
  for (const Series &s : series) {
    if (s.maximised.isEmpty())
      return 1;
  }
  return 0;
}
