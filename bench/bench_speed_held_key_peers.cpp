// The key to the next picture held down for 3 s over 4000 x 3000 JPEGs (Right
// in this viewer; Page_Down in gthumb, whose Right does not step in its
// viewer), from outside the programs:
// this viewer and gthumb (Debian's package, when installed: scripts/bench.sh
// installs it) run as processes on an X display, maximised, each on the same
// folder; the key is held through the X server (xdotool keydown, the
// server's auto-repeat at 30 Hz after 500 ms, as `xset r rate` sets it) and
// the screen's centre is watched: each new photo there (its colour changes;
// a sharper copy of the same photo does not count) is one picture.
// Figure: the time held divided by the pictures seen, per hold; this viewer
// against gthumb, holds interleaved. Target: <= 0.8 x gthumb's.
// Needs DISPLAY with a window manager (scripts/bench.sh), or starts its own
// Xvfb and openbox. Usage: bench_speed_held_key_peers [holds]
// (A QApplication only for the screen: no window of its own.)

#include "process_bench_support.h"
#include "viewer_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

constexpr int kHoldMs = 3000;
constexpr int kHalf = 6; // the centre block is 13 x 13

/// The mean colour of the screen's centre block.
struct Centre
{
  double red = 0, green = 0, blue = 0;
  double distance(const Centre &o) const
  {
    return std::max({std::abs(red - o.red), std::abs(green - o.green), std::abs(blue - o.blue)});
  }
};

Centre lookAtCentre(QScreen *screen)
{
  const QRect g = screen->geometry();
  const QImage block = screen->grabWindow(0, g.width() / 2 - kHalf, g.height() / 2 - kHalf, 2 * kHalf + 1,
                                          2 * kHalf + 1)
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  Centre c;
  for (int y = 0; y < block.height(); ++y)
    for (int x = 0; x < block.width(); ++x) {
      const QRgb p = block.pixel(x, y);
      c.red += qRed(p), c.green += qGreen(p), c.blue += qBlue(p);
    }
  const double n = double(block.width()) * block.height();
  c.red /= n, c.green /= n, c.blue /= n;
  return c;
}

bool xdotool(const QStringList &arguments)
{
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  const pid_t pid = pbench::spawn(tool, arguments, pbench::environmentWithout({}));
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Peer
{
  const char *name;
  QString program;
  QStringList arguments;
  bool maximiseByHand; // the window manager is asked to maximise its window
  const char *key;     // the key that steps to the next picture
  QList<double> betweenMs;
};

/// One hold in a fresh run of the program: the mean time between pictures.
std::optional<double> holdOnce(const Peer &peer, const QString &first, QScreen *screen)
{
  QTemporaryDir home;
  if (!home.isValid())
    return std::nullopt;
  QStringList env = pbench::cleanProfile(home.path());
  const pid_t pid = pbench::spawn(peer.program, peer.arguments + QStringList{first}, env);
  if (pid <= 0)
    return std::nullopt;
  const Centre empty = lookAtCentre(screen);
  // Shown, then left alone a moment (its neighbours decoded ahead).
  const double start = pbench::nowMs();
  while (lookAtCentre(screen).distance(empty) < 8 && pbench::nowMs() - start < 20000)
    QThread::msleep(20);
  if (peer.maximiseByHand)
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
             QString::fromLatin1(peer.name), QStringLiteral("windowmove"), QStringLiteral("%@"), QStringLiteral("0"),
             QStringLiteral("0"), QStringLiteral("windowsize"), QStringLiteral("%@"), QStringLiteral("100%"),
             QStringLiteral("100%")});
  QThread::msleep(2000);

  Centre last = lookAtCentre(screen);
  int pictures = 0;
  xdotool({QStringLiteral("keydown"), QString::fromLatin1(peer.key)});
  const double pressed = pbench::nowMs();
  while (pbench::nowMs() - pressed < kHoldMs) {
    const Centre now = lookAtCentre(screen);
    // Photos next to each other differ by 11 levels of red at least.
    if (now.distance(last) >= 6) {
      ++pictures;
      last = now;
    }
    QThread::msleep(2);
  }
  xdotool({QStringLiteral("keyup"), QString::fromLatin1(peer.key)});
  const double held = pbench::nowMs() - pressed;
  pbench::killGroup(pid);
  QThread::msleep(500);
  std::printf("  %-28s pictures %3d  mean between %7.1f ms\n", peer.name, pictures,
              held / std::max(1, pictures));
  std::fflush(stdout);
  return held / std::max(1, pictures);
}

} // namespace

int main(int argc, char **argv)
{
  const int holds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const QStringList photos = vbench::ensureCorpus(vbench::kPhotos);
  std::optional<pbench::OwnDisplay> ownDisplay;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    ownDisplay.emplace();
    if (!ownDisplay->start()) {
      std::fprintf(stderr, "No DISPLAY, and no virtual display could be started (Xvfb, openbox).\n");
      return 1;
    }
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QScreen *screen = QGuiApplication::primaryScreen();
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
    std::fprintf(stderr, "xdotool is missing (scripts/deps.sh run installs it).\n");
    return 1;
  }
  // The keyboard's auto-repeat: after 500 ms, 30 presses a second.
  const pid_t xset = pbench::spawn(QStandardPaths::findExecutable(QStringLiteral("xset")),
                                   {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("500"),
                                    QStringLiteral("30")},
                                   pbench::environmentWithout({}));
  if (xset > 0)
    ::waitpid(xset, nullptr, 0);

  std::vector<Peer> peers{{"viewer", QCoreApplication::applicationDirPath() + QStringLiteral("/quelt_zalb"), {}, false, "Right", {}}};
  const QString gthumb = QStandardPaths::findExecutable(QStringLiteral("gthumb"));
  if (!gthumb.isEmpty())
    peers.push_back({"gthumb", QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")),
                     {QStringLiteral("--"), gthumb}, true, "Page_Down", {}});
  else
    std::printf("gthumb is not installed: the viewer is measured alone (scripts/bench.sh installs it)\n");
  std::printf("bench_speed_held_key_peers: next-picture key held %d s through the X server over 4000 x 3000 JPEGs, %d holds\n",
              kHoldMs / 1000, holds);
  for (int h = 0; h < holds; ++h)
    for (size_t k = 0; k < peers.size(); ++k) {
      Peer &peer = peers[(k + size_t(h)) % peers.size()];
      if (const auto between = holdOnce(peer, photos.at((h * 37) % photos.size()), screen))
        peer.betweenMs << *between;
    }
  for (const Peer &peer : peers)
    if (!peer.betweenMs.isEmpty())
      bench::print((std::string(peer.name) + ": mean time between pictures").c_str(), bench::figures(peer.betweenMs));
  if (peers.size() == 2 && !peers[0].betweenMs.isEmpty() && !peers[1].betweenMs.isEmpty()) {
    const double ratio = bench::figures(peers[0].betweenMs).median / bench::figures(peers[1].betweenMs).median;
    std::printf("  viewer / gthumb (medians): %.2f x   (target <= 0.80: %s)\n", ratio, ratio <= 0.8 ? "met" : "MISSED");
  }
  return peers[0].betweenMs.isEmpty() ? 1 : 0;
}
