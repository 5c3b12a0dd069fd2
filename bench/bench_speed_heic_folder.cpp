// A folder of 60 HEIC photos opened on its first, in the real, maximised
// viewer window (a QApplication on X): from the window's creation to the end
// of the paint that shows its first picture. The strip then asks for 59
// thumbnails and the preloader for the neighbours, all through heif-dec or
// heif-thumbnailer, while the picture on screen is being converted.
//
// Reference, in the same run: the same HEIC opened alone (the only file of
// its folder). The two alternate, round after round, and every window starts
// with an empty conversion cache (a fresh XDG_CACHE_HOME), so each of them
// converts its picture. The photo (4000 x 3000, photo-like) is encoded once
// with heif-enc and kept with the other corpora; the folder holds 60 copies
// of it, each converted for itself.
//
// Also: the most heif-dec and heif-thumbnailer processes of this program
// seen running at once (its children, sampled from /proc every 2 ms), while
// each window is open and for 2 s after its first picture, against the
// number of cores; and how many heif-thumbnailer runs were seen before the
// first picture (the strip's work beside it; a run shorter than the 2 ms
// between samples may be missed).
// Targets: folder / alone (medians) <= 1.2; processes at once <= cores.
//
// Usage: bench_speed_heic_folder [rounds] [bare]
//   bare: the HEIC carries no thumbnail of its own (the default has one,
//   256 px, as a camera writes), so every strip item is a scaled decode.

#include "viewer_bench_support.h"

#include <QDirIterator>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <set>
#include <thread>

using namespace vbench;

namespace {

constexpr int kFolderSize = 60;
constexpr QSize kPhotoSize(4000, 3000);

/// The HEIC photo, made once in the corpus folder (before any thread starts).
QString ensureHeicPhoto(bool withThumbnail)
{
  const QString folder = corpusRoot() + QStringLiteral("/heic-folder-source");
  const QString heic =
      folder + (withThumbnail ? QStringLiteral("/photo-thumb.heic") : QStringLiteral("/photo.heic"));
  if (QFileInfo(heic).isFile())
    return heic;
  if (std::system("command -v heif-enc >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "heif-enc is missing: apt-get install libheif-examples\n");
    std::exit(2);
  }
  std::printf("making the HEIC photo %s (once; later runs reuse it) ...\n", qPrintable(heic));
  std::fflush(stdout);
  QDir().mkpath(folder);
  const QString source = folder + QStringLiteral("/source.png");
  if (!QFileInfo(source).isFile() && !bench::photoLike(0, kPhotoSize, 4).save(source, "PNG", 80)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(source));
    std::exit(2);
  }
  const QString partial = heic + QStringLiteral(".part");
  const QByteArray command = "heif-enc -q 50 " + QByteArray(withThumbnail ? "-t 256 " : "") + "-o '" +
                             QFile::encodeName(partial) + "' '" + QFile::encodeName(source) +
                             "' >/dev/null 2>&1";
  if (std::system(command.constData()) != 0 || !QFile::rename(partial, heic)) {
    std::fprintf(stderr, "heif-enc could not encode %s\n", qPrintable(source));
    std::exit(2);
  }
  return heic;
}

/// Counts this process's children whose name starts with "heif-" (heif-dec,
/// heif-thumbnailer), every 2 ms on a thread of its own; keeps the most seen
/// at once since the last reset.
class HeifProcessWatch
{
public:
  HeifProcessWatch()
      : m_thread([this] {
          while (!m_stop) {
            const int now = count(m_thumbnailers);
            int seen = m_most.load();
            while (now > seen && !m_most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        })
  {
  }
  ~HeifProcessWatch()
  {
    m_stop = true;
    m_thread.join();
  }
  HeifProcessWatch(const HeifProcessWatch &) = delete;
  HeifProcessWatch &operator=(const HeifProcessWatch &) = delete;

  /// The most seen at once since the last call.
  int takeMost() { return m_most.exchange(0); }
  /// How many heif-thumbnailer processes were seen since the last call.
  int takeThumbnailers()
  {
    const std::lock_guard lock(m_thumbnailers.mutex);
    return int(std::exchange(m_thumbnailers.pids, {}).size());
  }

private:
  struct Seen
  {
    std::mutex mutex;
    std::set<long> pids;
  };
  static int count(Seen &thumbnailers)
  {
    int found = 0;
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
      return 0;
    while (const dirent *task = ::readdir(tasks)) {
      if (task->d_name[0] == '.')
        continue;
      char path[96];
      std::snprintf(path, sizeof path, "/proc/self/task/%s/children", task->d_name);
      FILE *children = std::fopen(path, "r");
      if (!children)
        continue;
      long pid = 0;
      while (std::fscanf(children, "%ld", &pid) == 1) {
        char commPath[64], name[32] = {};
        std::snprintf(commPath, sizeof commPath, "/proc/%ld/comm", pid);
        if (FILE *comm = std::fopen(commPath, "r")) {
          if (std::fgets(name, sizeof name, comm) && std::strncmp(name, "heif-", 5) == 0) {
            ++found;
            if (std::strncmp(name, "heif-thumbnail", 14) == 0) {
              const std::lock_guard lock(thumbnailers.mutex);
              thumbnailers.pids.insert(pid);
            }
          }
          std::fclose(comm);
        }
      }
      std::fclose(children);
    }
    ::closedir(tasks);
    return found;
  }

  std::atomic<bool> m_stop{false};
  std::atomic<int> m_most{0};
  Seen m_thumbnailers;
  std::thread m_thread;
};

/// The first three fields of /proc/loadavg.
QString loadAverage()
{
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("unknown");
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Opening
{
  double firstPictureMs = 0; ///< window created -> its first picture painted
  int mostHeifAtOnce = 0;    ///< while open, up to 2 s after that paint
  int thumbnailerRuns = 0;   ///< heif-thumbnailer runs seen before that paint
};

/// Opens a window on path with an empty conversion cache and times its
/// first picture; none (after printing why) when it is not painted in time.
std::optional<Opening> openOnce(const QString &path, PrivateWorld &world, HeifProcessWatch &watch,
                                const QString &cacheName)
{
  world.useCacheFolder(cacheName);
  watch.takeMost();
  watch.takeThumbnailers();
  Opening opening;
  {
    const double start = nowMs();
    ViewerWindow viewer(path);
    if (!viewer.waitReady(180000))
      return std::nullopt;
    opening.firstPictureMs = *viewer.clock().mainShownAt(viewer.currentKey()) - start;
    opening.thumbnailerRuns = watch.takeThumbnailers();
    pause(2000); // the strip's thumbnails and the preloads run meanwhile
  }              // closed: every conversion still running is killed
  opening.mostHeifAtOnce = watch.takeMost();
  return opening;
}

/// Copies source to count files named heic-00.heic ... in folder.
bool fillFolder(const QString &folder, const QString &source, int count)
{
  QDir().mkpath(folder);
  for (int i = 0; i < count; ++i)
    if (!QFile::copy(source, folder + QStringLiteral("/heic-%1.heic").arg(i, 2, 10, QLatin1Char('0'))))
      return false;
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const bool withThumbnail = !(argc > 2 && std::strcmp(argv[2], "bare") == 0);
  const QString heic = ensureHeicPhoto(withThumbnail);
  BenchDisplay display;
  PrivateWorld world;
  QApplication app(argc, argv);

  const QString folder = world.root() + QStringLiteral("/folder");
  const QString aloneFolder = world.root() + QStringLiteral("/alone");
  if (!fillFolder(folder, heic, kFolderSize) || !fillFolder(aloneFolder, heic, 1)) {
    std::printf("FAIL: could not copy the HEIC photo\n");
    return 1;
  }
  const QString inFolder = folder + QStringLiteral("/heic-00.heic");
  const QString alone = aloneFolder + QStringLiteral("/heic-00.heic");
  const int cores = QThread::idealThreadCount();

  std::printf(
      "bench_speed_heic_folder: first picture of a folder of %d HEICs (%d x %d, %s) against the same HEIC "
      "alone, %d rounds interleaved, empty conversion cache each time; %d cores\n",
      kFolderSize, kPhotoSize.width(), kPhotoSize.height(),
      withThumbnail ? "with a 256 px thumbnail of their own" : "no thumbnail of their own", rounds, cores);
  std::printf("  load average at the start: %s\n", qPrintable(loadAverage()));
  HeifProcessWatch watch;
  QList<double> aloneMs, folderMs;
  int mostAlone = 0, mostFolder = 0;
  for (int round = 0; round < rounds; ++round) {
    // Alternately first, so that neither always finds the machine warmer.
    for (int turn = 0; turn < 2; ++turn) {
      const bool folderTurn = (turn == 0) == (round % 2 == 1);
      const std::optional<Opening> opening =
          openOnce(folderTurn ? inFolder : alone, world, watch,
                   QStringLiteral("cache-%1-%2").arg(round).arg(folderTurn ? "folder" : "alone"));
      if (!opening) {
        std::printf("FAIL: round %d, %s: the first picture was not painted\n", round + 1,
                    folderTurn ? "folder" : "alone");
        return 1;
      }
      std::printf("  round %d  %-7s first picture %8.1f ms   heif processes at once: %d   "
                  "heif-thumbnailer runs before it: %d\n",
                  round + 1, folderTurn ? "folder" : "alone", opening->firstPictureMs,
                  opening->mostHeifAtOnce, opening->thumbnailerRuns);
      std::fflush(stdout);
      (folderTurn ? folderMs : aloneMs).append(opening->firstPictureMs);
      int &most = folderTurn ? mostFolder : mostAlone;
      most = std::max(most, opening->mostHeifAtOnce);
    }
  }

  const bench::Figures aloneFigures = bench::figures(aloneMs), folderFigures = bench::figures(folderMs);
  bench::print("reference: the HEIC alone", aloneFigures);
  bench::print("first of a folder of 60 HEICs", folderFigures);
  const double ratio = folderFigures.median / aloneFigures.median;
  std::printf("  folder / alone (median): %.2f   target <= 1.2   %s\n", ratio, verdict(ratio <= 1.2));
  // The machine's load moves both a lot from round to round: the two of
  // one round, side by side, tell more.
  QList<double> paired;
  for (int round = 0; round < rounds; ++round)
    paired.append(folderMs[round] / aloneMs[round]);
  const bench::Figures pairs = bench::figures(paired);
  std::printf("  folder / alone within a round: median %.2f   min %.2f   max %.2f\n", pairs.median, pairs.min,
              pairs.max);
  std::printf("  load average at the end: %s\n", qPrintable(loadAverage()));
  std::printf("  heif processes at once, most seen: folder %d, alone %d; cores %d   target <= cores   %s\n",
              mostFolder, mostAlone, cores, verdict(mostFolder <= cores && mostAlone <= cores));
  return 0;
}
