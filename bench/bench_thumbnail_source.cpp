// What the strip's thumbnails cost through ThumbnailProvider, against the
// floor of decoding them: visible x one 160 px scaled decode / cores, that
// decode measured in the same run.
//
// 1. Where the disk cache starts to pay: for JPEGs of several sizes, one
//    160 px scaled decode against one entry read back (and scaled to 160 px),
//    per file, on this thread; the file length where they meet sets
//    ThumbnailProvider::kDefaultLargeSourceBytes. Beside them, what making
//    an entry costs per file (a first visit of a large file, one disk thread).
// 2. Filling a strip of `visible` items at several places of a folder of
//    `photos` 640 x 480 JPEGs, then of 4000 x 3000 JPEGs: cold (nothing
//    cached anywhere), scrolled back (the same provider), and a second visit
//    (a new provider, loader and disk cache over the entries on disk).
// Usage: bench_thumbnail_source [photos] [visible] [windows]

#include "bench_support.h"
#include "services/decode/image_decode.h"
#include "services/decode/image_loader.h"
#include "services/thumbnails/thumbnail_cache.h"
#include "services/thumbnails/thumbnail_folder.h"
#include "services/thumbnails/thumbnail_provider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

using bench::Figures;
using bench::figures;
using bench::photoLike;
using bench::print;

namespace {

/// `count` JPEG paths in folder, copies of `distinct` made pictures (the
/// decode costs the same; making a 12 MP picture does not come free).
QStringList makePhotos(const QString &folder, QSize size, int count, int distinct)
{
  QDir().mkpath(folder);
  QStringList made;
  for (int i = 0; i < std::min(count, distinct); ++i) {
    made << folder + QStringLiteral("/made%1.jpg").arg(i);
    photoLike(i, size, 1).save(made.last(), "JPEG", 90);
  }
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    paths << folder + QStringLiteral("/%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
    QFile::copy(made.at(i % made.size()), paths.last());
  }
  return paths;
}

/// Asks for every thumbnail of window at once and waits for all of them
/// (events running); the milliseconds taken, or -1 when one is missing.
double fill(ThumbnailProvider &provider, const QStringList &window)
{
  QElapsedTimer timer;
  timer.start();
  QList<QFuture<DecodedImage>> answers;
  for (const QString &path : window)
    answers << provider.thumbnail(path);
  QEventLoop loop;
  int left = int(answers.size());
  for (QFuture<DecodedImage> &answer : answers)
    answer.then(qApp, [&](const DecodedImage &) {
      if (--left == 0)
        loop.quit();
    });
  if (left > 0)
    loop.exec();
  const double ms = timer.nsecsElapsed() / 1e6;
  for (const auto &answer : answers)
    if (answer.result().image.width() != ThumbnailProvider::kWidth)
      return -1;
  return ms;
}

/// The program's loader and disk cache (as many disk threads as cores
/// unless told otherwise), made anew for each visit.
struct Visit
{
  ImageLoader loader;
  ThumbnailCache disk;
  ThumbnailProvider provider{loader, disk};
  explicit Visit(const QString &cacheFolder, int diskThreads = std::max(1, QThread::idealThreadCount()))
      : disk(cacheFolder, &decodeImageFile, diskThreads)
  {
  }
};

double medianDecodeMs(const QStringList &paths)
{
  QList<double> ms;
  for (const QString &path : paths) {
    QElapsedTimer timer;
    timer.start();
    if (decodeImageFile(path, DecodeSize::toWidth(160)).image.isNull())
      return -1;
    ms << timer.nsecsElapsed() / 1e6;
  }
  return figures(ms).median;
}

// The threshold sweep: decode against entry read, per file, for each size.
void threshold(const QString &root)
{
  std::printf("where the disk cache pays (per file, one thread):\n");
  std::printf("  %-11s %10s %10s %10s %10s %9s %9s\n", "JPEG", "file KiB", "decode ms", "read ms", "entry ms",
              "read/dec", "entry/dec");
  const QList<QSize> sizes = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {2048, 1536}, {4000, 3000}};
  for (const QSize size : sizes) {
    const QString folder = root + QStringLiteral("/sweep%1").arg(size.width());
    const QStringList paths = makePhotos(folder, size, 12, 4);
    const QString cache = folder + "/cache/thumbnails/large";
    // Making the entries (one disk thread): decode to 256 px, encode, write, scale.
    double entryMs = 0;
    {
      Visit visit(cache, 1);
      visit.provider.setLargeSourceBytes(0);
      entryMs = fill(visit.provider, paths) / paths.size();
      if (entryMs < 0)
        std::printf("  (entries not made)\n");
    }
    QList<double> read;
    for (int round = 0; round < 3; ++round)
      for (const QString &path : paths) {
        QElapsedTimer timer;
        timer.start();
        const QFileInfo info(path);
        const ThumbnailSource source{thumbnailUri(path), info.lastModified().toSecsSinceEpoch(), info.size()};
        const auto bytes = readThumbnailEntry(cache, thumbnailFileName(source.uri), kMaxThumbnailEntryBytes);
        const auto entry = bytes ? decodeThumbnail(*bytes, source) : std::nullopt;
        if (!entry)
          return;
        const QImage shown = entry->image.scaledToWidth(160, Qt::SmoothTransformation);
        read << timer.nsecsElapsed() / 1e6;
      }
    QList<double> decode;
    for (int round = 0; round < 3; ++round)
      decode << medianDecodeMs(paths);
    const double d = figures(decode).median, r = figures(read).median;
    std::printf("  %4d x %-4d %10.0f %10.3f %10.3f %10.3f %9.2f %9.2f\n", size.width(), size.height(),
                QFileInfo(paths.first()).size() / 1024.0, d, r, entryMs, r / d, entryMs / d);
  }
}

// The strip fills over one folder: cold, scrolled back, and a second visit.
void strip(const QString &root, QSize size, int count, int distinct, int visible, int windows)
{
  const QString folder = root + QStringLiteral("/strip%1").arg(size.width());
  const QStringList paths = makePhotos(folder + "/photos", size, count, distinct);
  const QString cache = folder + "/cache/thumbnails/large";
  const int cores = std::max(1, QThread::idealThreadCount());
  QList<QStringList> places;
  for (int w = 0; w < windows; ++w)
    places << paths.mid(qsizetype(w) * (count - visible) / std::max(1, windows - 1), visible);

  QList<double> cold, back, second, reference;
  {
    Visit first(cache);
    for (const QStringList &window : places)
      cold << fill(first.provider, window);
    for (const QStringList &window : places)
      back << fill(first.provider, window);
  }
  {
    Visit again(cache);
    for (const QStringList &window : places)
      second << fill(again.provider, window);
  }
  for (const QStringList &window : places)
    reference << medianDecodeMs(window.mid(0, 5)) * visible / cores;
  if (std::any_of(cold.begin(), cold.end(), [](double ms) { return ms < 0; }) ||
      std::any_of(second.begin(), second.end(), [](double ms) { return ms < 0; })) {
    std::printf("  a thumbnail was missing\n");
    return;
  }
  const Figures r = figures(reference), c = figures(cold), b = figures(back), s = figures(second);
  std::printf("%d JPEGs of %d x %d (%.0f KiB each), %d visible, %d places, %d cores:\n", count, size.width(),
              size.height(), QFileInfo(paths.first()).size() / 1024.0, visible, windows, cores);
  print("reference: visible x decode / cores", r);
  print("cold fill", c);
  print("scrolled back", b);
  print("second visit", s);
  std::printf("  ratio to reference (median): cold %.2f, scrolled back %.3f, second visit %.2f\n",
              c.median / r.median, b.median / r.median, s.median / r.median);
}

} // namespace

int main(int argc, char **argv)
{
  QGuiApplication app(argc, argv);
  const int photos = argc > 1 ? std::max(20, atoi(argv[1])) : 5000;
  const int visible = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
  const int windows = argc > 3 ? std::max(2, atoi(argv[3])) : 7;
  QTemporaryDir root;
  threshold(root.path());
  strip(root.path(), QSize(640, 480), photos, 50, visible, windows);
  strip(root.path(), QSize(4000, 3000), visible * windows, 10, visible, windows);
  return 0;
}
