#pragma once
// What the bench_speed_* benchmarks share: they drive the real viewer window
// in-process, as a person would with the keyboard, and time from the key
// event to the end of the paint that shows the new picture.
//
// - Corpora of photo-like pictures, made once in a cache folder
//   (QZ_BENCH_CORPUS, else /tmp/quelt-bench-corpus) and reused by later runs;
//   they are made in a child process, so the benchmark's own memory (its
//   peak resident size) starts clean.
// - A display: the X server named by DISPLAY, else a private Xvfb of
//   1920 x 1080 with openbox, so the window is really maximised by a window
//   manager (the xcb platform, as a person's desktop runs it).
// - A private world: HOME, APPDATA, the XDG folders and TMPDIR in a fresh
//   temporary folder, set before anything runs.
// - ViewerWindow: the window built exactly as runApp builds it (settings,
//   theme, QtWindowControl, the worker's converter, the image loader, the
//   services, startUp with ZalbApp and addViewerHome), on a start-up path.
// - FrameClock: when a picture really reached the screen (see its comment).
//
// Only the window, the page, its state, the main SmartImage and the strip's
// items are used: what the viewer does between the key and the paint
// (preloading, caches) is free to change.

#include "bench_support.h"

#include "platform/screen_query.h"
#include "services/conversion/wic_converter.h"
#include "services/decode/image_decode.h"
#include "services/decode/image_loader.h"
#include "services/dialogs/file_dialogs.h"
#include "services/services.h"
#include "services/shell/shell_operations.h"
#include "settings/settings.h"
#include "startup/startup.h"
#include "ui/app/main_window.h"
#include "ui/app/zalb_app.h"
#include "ui/image/image_view.h"
#include "ui/image/smart_image.h"
#include "ui/image/thumbnail_strip.h"
#include "ui/platform/frameless_edges.h"
#include "ui/platform/qt_window_control.h"
#include "ui/style/app_style.h"
#include "ui/viewer/viewer_home.h"
#include "ui/viewer/viewer_page.h"
#include "viewer/viewer_page_state.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vbench {

inline constexpr QSize kScreen(1920, 1080);

// --- Time -------------------------------------------------------------------

/// Milliseconds on one monotonic clock shared by every measure of the process.
inline double nowMs()
{
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return double(clock.nsecsElapsed()) / 1e6;
}

/// Runs the event loop for ms milliseconds. (QTest::qWait sleeps between its
/// passes, which would hold back the very events being timed.)
inline void pause(int ms)
{
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

/// Runs the event loop until done() holds or timeoutMs passed; never sleeps
/// between events (see pause). Returns done().
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
  if (done())
    return true;
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done())
      loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// --- Corpora ----------------------------------------------------------------

inline QString corpusRoot()
{
  const QString chosen = qEnvironmentVariable("QZ_BENCH_CORPUS");
  return chosen.isEmpty() ? QStringLiteral("/tmp/quelt-bench-corpus") : chosen;
}

/// A folder of count pictures, name-0000.ext …, made once.
struct Corpus
{
  QString name;   ///< the folder under corpusRoot()
  int count = 0;
  QSize size;     ///< JPEG corpora: the pictures' size
  int quality = 90;
  /// HEIC corpora: the JPEG corpus whose first pictures are encoded.
  std::optional<QString> heicFrom;

  QString folder() const { return corpusRoot() + QLatin1Char('/') + name; }
  QString extension() const { return heicFrom ? QStringLiteral("heic") : QStringLiteral("jpg"); }
  QString file(int i) const
  {
    return folder() + QStringLiteral("/%1-%2.%3").arg(name).arg(i, 4, 10, QLatin1Char('0')).arg(extension());
  }
  QStringList files() const
  {
    QStringList all;
    for (int i = 0; i < count; ++i)
      all << file(i);
    return all;
  }
  bool complete() const
  {
    for (int i = 0; i < count; ++i)
      if (!QFileInfo(file(i)).isFile())
        return false;
    return true;
  }
};

inline const Corpus kPhotos{QStringLiteral("photo-4000x3000"), 200, QSize(4000, 3000), 90, std::nullopt};
inline const Corpus kSmallPhotos{QStringLiteral("small-640x480"), 5000, QSize(640, 480), 85, std::nullopt};
/// Encoding a 12-megapixel HEIC takes seconds: a few only.
inline const Corpus kHeicPhotos{QStringLiteral("photo-heic-4000x3000"), 8, QSize(4000, 3000), 50,
                                QStringLiteral("photo-4000x3000")};

namespace detail {

// Writes picture i of the corpus, under a temporary name first, so that an
// interrupted run never leaves a partial file that a later run would take.
inline bool makeOne(const Corpus &corpus, int i)
{
  const QString target = corpus.file(i);
  if (QFileInfo(target).isFile())
    return true;
  const QString partial = target + QStringLiteral(".part");
  bool made = false;
  if (corpus.heicFrom) {
    const Corpus source{*corpus.heicFrom, corpus.count, corpus.size, 90, std::nullopt};
    const QByteArray command = "heif-enc -q " + QByteArray::number(corpus.quality) + " -o '" +
                               QFile::encodeName(partial) + "' '" + QFile::encodeName(source.file(i)) +
                               "' >/dev/null 2>&1";
    made = std::system(command.constData()) == 0;
  } else {
    made = bench::photoLike(i, corpus.size, 4).save(partial, "JPEG", corpus.quality);
  }
  return made && QFile::rename(partial, target);
}

inline bool makeInChild(const Corpus &corpus)
{
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0)
    return false;
  if (child == 0) {
    int argc = 1;
    char name[] = "corpus";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QDir().mkpath(corpus.folder());
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads; // two, like the machine's cores
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&] {
        for (int i = next++; i < corpus.count && !failed; i = next++)
          if (!makeOne(corpus, i))
            failed = true;
      });
    for (std::thread &t : threads)
      t.join();
    std::fflush(stdout);
    ::_exit(failed ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace detail

/// The corpus's files, made first when missing (HEIC: its JPEG source too).
/// Call at the start of main, before any thread or application exists.
inline QStringList ensureCorpus(const Corpus &corpus)
{
  if (corpus.heicFrom && *corpus.heicFrom == kPhotos.name)
    ensureCorpus(kPhotos);
  if (!corpus.complete()) {
    std::printf("making %d %s pictures in %s (once; later runs reuse them) ...\n", corpus.count,
                qPrintable(corpus.extension().toUpper()), qPrintable(corpus.folder()));
    const double start = nowMs();
    if (corpus.heicFrom && std::system("command -v heif-enc >/dev/null 2>&1") != 0) {
      std::fprintf(stderr, "heif-enc is missing: apt-get install libheif-examples\n");
      std::exit(2);
    }
    if (!detail::makeInChild(corpus) || !corpus.complete()) {
      std::fprintf(stderr, "could not make the corpus in %s\n", qPrintable(corpus.folder()));
      std::exit(2);
    }
    std::printf("  made in %.1f s\n", (nowMs() - start) / 1000);
  }
  return corpus.files();
}

// --- Display and private world ----------------------------------------------

/// The X display the window goes to: DISPLAY when set, else a private Xvfb
/// of 1920 x 1080 with openbox (stopped at the end). Create it before the
/// application.
class BenchDisplay
{
public:
  BenchDisplay()
  {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "xcb");
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || qgetenv("QT_QPA_PLATFORM") != "xcb")
      return;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
      return;
    std::fflush(stdout);
    m_server = ::fork();
    if (m_server == 0) {
      ::close(pipeFds[0]);
      const std::string fd = std::to_string(pipeFds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    // Xvfb writes its display number once it accepts connections.
    QByteArray number;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
      number += c;
    ::close(pipeFds[0]);
    if (number.isEmpty()) {
      std::fprintf(stderr, "Xvfb did not start\n");
      std::exit(2);
    }
    qputenv("DISPLAY", ":" + number.trimmed());
    m_manager = ::fork();
    if (m_manager == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("openbox", "openbox", static_cast<char *>(nullptr));
      ::_exit(127);
    }
    ::usleep(700 * 1000); // openbox takes the screen before the window maps
  }
  ~BenchDisplay()
  {
    for (pid_t pid : {m_manager, m_server})
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
  }
  BenchDisplay(const BenchDisplay &) = delete;
  BenchDisplay &operator=(const BenchDisplay &) = delete;

  bool ownServer() const { return m_server > 0; }

private:
  pid_t m_server = -1;
  pid_t m_manager = -1;
};

/// HOME, APPDATA, the XDG folders and TMPDIR in a fresh temporary folder,
/// removed at the end. Create it before the application.
class PrivateWorld
{
public:
  PrivateWorld()
  {
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/qz-bench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
      std::abort();
    m_root = QString::fromLocal8Bit(pattern);
    for (const char *folder : {"home", "appdata", "config", "cache", "data", "state", "runtime", "tmp"})
      QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(folder));
    QFile::setPermissions(m_root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("HOME", "home");
    set("APPDATA", "appdata");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_CACHE_HOME", "cache");
    set("XDG_DATA_HOME", "data");
    set("XDG_STATE_HOME", "state");
    set("XDG_RUNTIME_DIR", "runtime");
    set("TMPDIR", "tmp");
  }
  ~PrivateWorld() { QDir(m_root).removeRecursively(); }
  PrivateWorld(const PrivateWorld &) = delete;
  PrivateWorld &operator=(const PrivateWorld &) = delete;

  QString root() const { return m_root; }
  /// Points XDG_CACHE_HOME at a fresh (or the named) folder of this world:
  /// the disk caches of the next window start from there.
  QString useCacheFolder(const QString &name)
  {
    const QString folder = m_root + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder));
    return folder;
  }

private:
  void set(const char *variable, const char *folder)
  {
    qputenv(variable, QFile::encodeName(m_root + QLatin1Char('/') + QLatin1String(folder)));
  }
  QString m_root;
};

// --- Frames -----------------------------------------------------------------

/// Records when SmartImages reach the screen.
///
/// Method: the widgets of a top-level window are painted into its backing
/// store and the store is flushed to the display server within the handling
/// of one event sent to the window (UpdateRequest to the top-level widget, or
/// Expose / UpdateRequest to its native window). An application-wide filter
/// delivers those events itself, so it knows when that handling, flush
/// included, has ended; meanwhile it notes every SmartImage that received a
/// Paint event, with the key (objectName) and status it had then. A frame
/// ends when the outermost such event returns: that moment is the time of
/// every picture painted in it, i.e. the end of the paint that shows it, not
/// the end of some function call. A picture counts as shown when it was
/// painted with status Shown (the previous picture stays on screen, under
/// the new key, while the new one is Pending).
class FrameClock : public QObject
{
public:
  struct Painted
  {
    QString key;
    bool shown = false;
    /// The picture on screen (QImage::cacheKey; 0: none): while a key is
    /// held, pictures of earlier steps may be shown in passing under the
    /// newest key, still Pending.
    qint64 picture = 0;
    QSize size; ///< that picture's size in pixels
  };
  struct Frame
  {
    double beginMs = 0; ///< when the window's frame event began to be handled
    double endMs = 0;
    std::optional<Painted> main; ///< the viewer's main picture, when painted
    QList<Painted> thumbnails;   ///< the strip's items painted
  };

  explicit FrameClock(QWidget *topLevel) : m_topLevel(topLevel) { qApp->installEventFilter(this); }
  ~FrameClock() override { qApp->removeEventFilter(this); }

  const QList<Frame> &frames() const { return m_frames; }
  void clear() { m_frames.clear(); }

  /// End of the first frame after sinceMs that showed the main picture of key.
  std::optional<double> mainShownAt(const QString &key, double sinceMs = 0) const
  {
    for (const Frame &f : m_frames)
      if (f.endMs >= sinceMs && f.main && f.main->shown && f.main->key == key)
        return f.endMs;
    return std::nullopt;
  }
  /// End of the first frame after sinceMs that showed the thumbnail of key.
  std::optional<double> thumbnailShownAt(const QString &key, double sinceMs = 0) const
  {
    for (const Frame &f : m_frames)
      if (f.endMs >= sinceMs)
        for (const Painted &p : f.thumbnails)
          if (p.shown && p.key == key)
            return f.endMs;
    return std::nullopt;
  }
  /// The first frame after sinceMs that showed the main picture of key.
  std::optional<Frame> mainShownFrame(const QString &key, double sinceMs = 0) const
  {
    for (const Frame &f : m_frames)
      if (f.endMs >= sinceMs && f.main && f.main->shown && f.main->key == key)
        return f;
    return std::nullopt;
  }
  /// End of the first frame after sinceMs that showed any thumbnail.
  std::optional<double> anyThumbnailShownAt(double sinceMs = 0) const
  {
    for (const Frame &f : m_frames)
      if (f.endMs >= sinceMs)
        for (const Painted &p : f.thumbnails)
          if (p.shown)
            return f.endMs;
    return std::nullopt;
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() == QEvent::Paint) {
      if (auto *image = qobject_cast<SmartImage *>(watched))
        notePaint(image);
      return false;
    }
    const bool frameEvent =
        event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose;
    if (!frameEvent || event == m_inFlight || !m_topLevel ||
        (watched != m_topLevel.data() && watched != m_topLevel->windowHandle()))
      return false;
    // Delivered again from here, through the receiver's own filters (the
    // window control waits for the first exposure) and its handling, which
    // paints and flushes; this filter lets that second pass through.
    QEvent *outer = std::exchange(m_inFlight, event);
    if (m_depth++ == 0)
      m_frameBeginMs = nowMs();
    QCoreApplication::sendEvent(watched, event);
    m_inFlight = outer;
    if (--m_depth == 0 && m_pending) {
      m_pending->beginMs = m_frameBeginMs;
      m_pending->endMs = nowMs();
      m_frames.append(*m_pending);
      m_pending.reset();
    }
    return true;
  }

private:
  void notePaint(SmartImage *image)
  {
    const QObject *parent = image->parent();
    const bool main = qobject_cast<const ImageView *>(parent) != nullptr;
    const bool thumbnail = qobject_cast<const ThumbnailStrip *>(parent) != nullptr;
    if (!main && !thumbnail)
      return;
    Frame &frame = m_pending ? *m_pending : m_pending.emplace();
    const QImage picture = image->picture();
    const Painted painted{image->objectName(), image->status() == SmartImage::Status::Shown,
                          picture.isNull() ? 0 : picture.cacheKey(), picture.size()};
    if (main)
      frame.main = painted;
    else
      frame.thumbnails.append(painted);
    if (m_depth == 0) { // painted outside a window's frame (a grab): ends at once
      frame.beginMs = frame.endMs = nowMs();
      m_frames.append(frame);
      m_pending.reset();
    }
  }

  QPointer<QWidget> m_topLevel;
  int m_depth = 0;
  double m_frameBeginMs = 0;
  QEvent *m_inFlight = nullptr; // the frame event being delivered from the filter
  std::optional<Frame> m_pending;
  QList<Frame> m_frames;
};

// --- The window ---------------------------------------------------------------

/// The viewer's window, built as the program builds it, opened on startPath.
class ViewerWindow
{
public:
  explicit ViewerWindow(const QString &startPath)
  {
    static const bool prepared = [] {
      prepareApplication();
      return true;
    }();
    Q_UNUSED(prepared);
    m_main = std::make_unique<MainWindow>(QStringList{QStringLiteral("quelt_zalb"), startPath});
    // No event has been delivered yet: the first frame is still to come.
    m_clock = std::make_unique<FrameClock>(&m_main->window());
    m_page = m_main->page();
  }
  ~ViewerWindow()
  {
    QWidget &window = m_main->window();
    window.hide();
    m_main.reset();
    Settings::instance().waitForPendingSaves();
    QThreadPool::globalInstance()->waitForDone();
    m_clock.reset();
  }
  ViewerWindow(const ViewerWindow &) = delete;
  ViewerWindow &operator=(const ViewerWindow &) = delete;

  QWidget &window() { return m_main->window(); }
  ViewerPage *page() const { return m_page; }
  ViewerPageState &state() const { return m_page->state(); }
  FrameClock &clock() const { return *m_clock; }
  /// The window's image loader (for figures about what it holds).
  const ImageLoader &images() const { return m_main->services().images; }
  SmartImage *picture() const
  {
    auto *view = m_page ? m_page->findChild<ImageView *>() : nullptr;
    return view ? view->picture() : nullptr;
  }
  ThumbnailStrip *strip() const { return m_page ? m_page->findChild<ThumbnailStrip *>() : nullptr; }
  /// The identity of the current picture ("" without one).
  QString currentKey() const
  {
    const std::optional<QString> current = m_page ? state().current() : std::nullopt;
    return current ? state().imageKey(*current) : QString();
  }
  /// The size the picture is drawn into, in device pixels (the screen's).
  QSize screenBox() const
  {
    const QScreen *screen = m_main->window().screen();
    return screen ? (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize() : kScreen;
  }

  /// Waits until the window is shown and maximised and its current picture
  /// is painted; prints a failure and returns false after timeoutMs.
  bool waitReady(int timeoutMs)
  {
    const bool ready = waitUntil(
        [this] {
          return m_page && m_main->window().isVisible() && m_main->window().isMaximized() &&
                 m_clock->mainShownAt(currentKey()).has_value();
        },
        timeoutMs);
    if (!ready) {
      const SmartImage *main = picture();
      std::printf("FAIL: the window did not show its first picture within %d ms (page %d, visible %d, "
                  "maximised %d, %s, picture status %d, %d frames)\n",
                  timeoutMs, m_page != nullptr, m_main->window().isVisible(), m_main->window().isMaximized(),
                  qPrintable(describe()), main ? int(main->status()) : -1, int(m_clock->frames().size()));
    }
    return ready;
  }

  /// A key event as the window system hands it to the window: the native
  /// window routes it to the focused widget.
  void key(QEvent::Type type, Qt::Key key, bool autoRepeat = false)
  {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(m_main->window().windowHandle(), &event);
  }
  void tap(Qt::Key k)
  {
    key(QEvent::KeyPress, k);
    key(QEvent::KeyRelease, k);
  }

  /// One line about where the window is, for the output.
  QString describe() const
  {
    return QStringLiteral("platform %1, screen %2 x %3, window %4 x %5%6")
        .arg(QGuiApplication::platformName())
        .arg(screenBox().width())
        .arg(screenBox().height())
        .arg(m_main->window().width())
        .arg(m_main->window().height())
        .arg(m_main->window().isMaximized() ? QStringLiteral(" maximised") : QString());
  }

private:
  std::unique_ptr<MainWindow> m_main;
  std::unique_ptr<FrameClock> m_clock;
  ViewerPage *m_page = nullptr;
};

// --- Figures ----------------------------------------------------------------

/// Median of several timings of a synchronous job, in milliseconds.
inline QList<double> timeEach(const QStringList &paths, const std::function<void(const QString &)> &job)
{
  QList<double> times;
  for (const QString &path : paths) {
    const double start = nowMs();
    job(path);
    times.append(nowMs() - start);
  }
  return times;
}

/// One screen-size decode, as a picture fitted to the screen would be.
inline double screenDecodeMs(const QString &path, QSize box = kScreen)
{
  const double start = nowMs();
  const DecodedImage decoded = decodeImageFile(path, DecodeSize::withinBox(box));
  const double spent = nowMs() - start;
  if (decoded.image.isNull()) {
    std::printf("FAIL: could not decode %s\n", qPrintable(path));
    std::exit(1);
  }
  return spent;
}

inline const char *verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

/// A process's memory line from /proc/self/status ("VmHWM", "VmRSS"), in MiB.
inline double statusMiB(const char *field)
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(QByteArray(field) + ':'))
      return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

/// Resets the peak resident size (VmHWM) to the present one.
inline bool resetPeakMemory()
{
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace vbench
