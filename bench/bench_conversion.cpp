// How much one long-lived converter process saves over starting one per
// image, and what a cache hit costs.
//
// Makes 20 TIFF photos (2000 x 1500) in a temporary folder, then converts
// them to PNG (1) through the conversion service, which starts one worker and
// sends it the files one request at a time, and (2) by starting a fresh
// quelt_zalb_worker for each file, sending it the one request and closing its
// input. Then it asks a new service instance (a "second run") for the same
// files: once the worker is up, every answer comes from the cache folder.
// The same comparison follows with 20 small TIFFs (200 x 150), where the
// start of a process weighs more. Needs quelt_zalb_worker beside this
// program. Usage: bench_conversion [rounds]

#include "bench_support.h"
#include "services/conversion/cache_key.h"
#include "services/conversion/wic_converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using bench::photoLike;

namespace {

constexpr int kFiles = 20;
using Answer = QFuture<std::optional<QString>>;

// CPU time of this thread, which a busy machine does not inflate.
double threadCpuUs()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

bool waitAll(const QList<Answer> &answers, int timeoutMs)
{
  return QTest::qWaitFor(
      [&] { return std::all_of(answers.begin(), answers.end(), [](const Answer &a) { return a.isFinished(); }); },
      timeoutMs);
}

int succeeded(const QList<Answer> &answers, const QStringList &files = {})
{
  int count = 0;
  for (qsizetype i = 0; i < answers.size(); ++i) {
    const char *failure = nullptr;
    try {
      if (answers[i].result().has_value())
        ++count;
      else
        failure = "no PNG";
    } catch (...) {
      failure = "error";
    }
    if (failure && i < files.size())
      std::fprintf(stderr, "  %s: %s\n", qPrintable(files[i]), failure);
  }
  return count;
}

// Milliseconds to convert every file through one service (one worker).
double throughService(const QString &worker, const QStringList &files, const QString &cache)
{
  WicConverter service({worker, {}}, cache, QStringLiteral("/nonexistent/heif-dec"));
  QElapsedTimer timer;
  timer.start();
  QList<Answer> answers;
  for (const QString &file : files)
    answers.append(service.displayPath(file, ConversionPriority::Current));
  if (!waitAll(answers, 600000) || succeeded(answers, files) != files.size()) {
    std::fprintf(stderr, "service conversion failed (%d of %lld)\n", succeeded(answers),
                 static_cast<long long>(files.size()));
    return -1;
  }
  return timer.nsecsElapsed() / 1e6;
}

// Milliseconds to convert every file with a new worker process per file.
double processPerFile(const QString &worker, const QStringList &files, const QString &cache)
{
  QDir().mkpath(cache);
  QElapsedTimer timer;
  timer.start();
  for (const QString &file : files) {
    const QString destination = cache + u'/' + cacheFileName(conversionCacheKey(file));
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(worker, {});
    process.write((file + u'|' + destination + u'\n').toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.readAllStandardOutput().trimmed() != "OK") {
      std::fprintf(stderr, "per-file conversion of %s failed\n", qPrintable(file));
      return -1;
    }
  }
  return timer.nsecsElapsed() / 1e6;
}

struct HitCost
{
  double workerStartMs = -1; // first request of a run: starts the worker, answers from the cache
  double firstHitUs = -1;    // mean per file, new key in this run, worker up (wall clock)
  double firstHitCpuUs = -1; // the same in CPU time of the interface thread
  double repeatHitUs = -1;   // mean per file, key already answered in this run (wall clock)
  double repeatHitCpuUs = -1;
  int childProcesses = -1;   // processes of the service after the hits (the worker only)
};

HitCost cacheHits(const QString &worker, const QStringList &files, const QString &cache)
{
  HitCost cost;
  WicConverter service({worker, {}}, cache, QStringLiteral("/nonexistent/heif-dec"));
  QElapsedTimer timer;
  timer.start();
  const Answer first = service.displayPath(files.first(), ConversionPriority::Current);
  if (!waitAll({first}, 60000) || succeeded({first}) != 1)
    return cost;
  cost.workerStartMs = timer.nsecsElapsed() / 1e6;

  QList<Answer> hits;
  timer.restart();
  double cpu = threadCpuUs();
  for (qsizetype i = 1; i < files.size(); ++i)
    hits.append(service.displayPath(files[i], ConversionPriority::Current));
  const qint64 hitNs = timer.nsecsElapsed();
  cost.firstHitCpuUs = (threadCpuUs() - cpu) / hits.size();
  // Hits finish without returning to the event loop.
  if (succeeded(hits) != hits.size() ||
      !std::all_of(hits.begin(), hits.end(), [](const Answer &a) { return a.isFinished(); }))
    return cost;
  cost.firstHitUs = hitNs / 1e3 / hits.size();
  cost.childProcesses = int(service.findChildren<QProcess *>().size());

  constexpr int kRepeats = 50;
  timer.restart();
  cpu = threadCpuUs();
  for (int r = 0; r < kRepeats; ++r)
    for (const QString &file : files)
      service.displayPath(file, ConversionPriority::Current);
  cost.repeatHitUs = timer.nsecsElapsed() / 1e3 / (kRepeats * files.size());
  cost.repeatHitCpuUs = (threadCpuUs() - cpu) / (kRepeats * files.size());
  return cost;
}

QStringList makeTiffs(const QString &folder, QSize size)
{
  QDir().mkpath(folder);
  QStringList files;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kFiles; ++i) {
    const QString file = folder + QStringLiteral("/photo_%1.tif").arg(i, 2, 10, QLatin1Char('0'));
    if (!photoLike(i, size).save(file, "TIFF")) {
      std::fprintf(stderr, "cannot write %s (Qt's TIFF plug-in missing?)\n", qPrintable(file));
      return {};
    }
    files.append(file);
  }
  std::printf("made %d TIFF files of %dx%d in %.0f ms\n", kFiles, size.width(), size.height(),
              timer.nsecsElapsed() / 1e6);
  return files;
}

bool compare(const QString &worker, const QStringList &files, const QString &out, int rounds,
             QString *lastServiceCache)
{
  double bestService = 1e300, bestPerFile = 1e300;
  for (int round = 0; round < rounds; ++round) {
    *lastServiceCache = out + QStringLiteral("/service-%1/QUELT ZALB/cache").arg(round);
    const double service = throughService(worker, files, *lastServiceCache);
    const double perFile = processPerFile(worker, files, out + QStringLiteral("/per-file-%1").arg(round));
    if (service < 0 || perFile < 0)
      return false;
    std::printf("  round %d: one worker %.0f ms, one process per file %.0f ms (ratio %.2f)\n", round + 1,
                service, perFile, perFile / service);
    bestService = std::min(bestService, service);
    bestPerFile = std::min(bestPerFile, perFile);
  }
  std::printf("  best of %d: one worker %.0f ms (%.1f ms per file), one process per file %.0f ms "
              "(%.1f ms per file), ratio %.2f\n",
              rounds, bestService, bestService / kFiles, bestPerFile, bestPerFile / kFiles,
              bestPerFile / bestService);
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 2;
  const QString worker = QCoreApplication::applicationDirPath() + QStringLiteral("/quelt_zalb_worker");
  if (!QFileInfo::exists(worker)) {
    std::fprintf(stderr, "quelt_zalb_worker not found beside this program: nothing measured\n");
    return 1;
  }
  QTemporaryDir root;
  const QStringList files = makeTiffs(root.filePath("large"), QSize(2000, 1500));
  const QStringList small = makeTiffs(root.filePath("small"), QSize(200, 150));
  if (files.isEmpty() || small.isEmpty())
    return 1;

  QString lastServiceCache;
  if (!compare(worker, files, root.filePath("large-out"), rounds, &lastServiceCache))
    return 1;
  // Small files show the cost of starting a process more plainly.
  QString unused;
  if (!compare(worker, small, root.filePath("small-out"), rounds, &unused))
    return 1;

  const HitCost hit = cacheHits(worker, files, lastServiceCache);
  if (hit.firstHitUs < 0) {
    std::fprintf(stderr, "cache hits were not answered from the cache\n");
    return 1;
  }
  std::printf("second run: first request (starts the worker, PNG cached) %.1f ms\n"
              "  cache hit with the worker up: %.1f us per file (%.1f us CPU)\n"
              "  repeated request in the same run: %.1f us (%.1f us CPU)\n"
              "  child processes after the hits: %d (the worker)\n",
              hit.workerStartMs, hit.firstHitUs, hit.firstHitCpuUs, hit.repeatHitUs, hit.repeatHitCpuUs,
              hit.childProcesses);
  return 0;
}
