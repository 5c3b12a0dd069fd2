#pragma once
// What the two thumbnail-strip benchmarks share: one window opened on a
// folder, timed from the paint of its main picture to the thumbnails in view
// painted, and the printing of their figures.

#include "viewer_bench_support.h"

#include <functional>

namespace vbench {

struct StripTimes
{
  double firstMs = 0; ///< main picture painted -> first thumbnail painted (negative: before it)
  double allMs = 0;   ///< main picture painted -> the last thumbnail in view painted
  int inView = 0;     ///< thumbnails in view
};

/// The keys of the strip's items that are on screen, at least in part.
inline QStringList thumbnailsInView(const ViewerWindow &viewer)
{
  QStringList keys;
  const ThumbnailStrip *strip = viewer.strip();
  if (!strip || !strip->isVisible())
    return keys;
  const qint64 count = viewer.state().files().size();
  for (qint64 i = 0; i < count; ++i) {
    const SmartImage *item = strip->item(i);
    if (!item) {
      if (!keys.isEmpty())
        break; // past the items in view
      continue;
    }
    if (item->isVisible() && !item->visibleRegion().isEmpty())
      keys << item->objectName();
  }
  return keys;
}

/// Opens a window on start and times its strip; none (after printing why)
/// when the thumbnails in view are not all painted within 30 s.
inline std::optional<StripTimes> timeStrip(const QString &start, bool describe)
{
  ViewerWindow viewer(start);
  if (!viewer.waitReady(30000))
    return std::nullopt;
  if (describe)
    std::printf("  %s\n", qPrintable(viewer.describe()));
  const double mainMs = *viewer.clock().mainShownAt(viewer.currentKey());
  const auto lastShown = [&]() -> std::optional<double> {
    const QStringList keys = thumbnailsInView(viewer);
    if (keys.isEmpty())
      return std::nullopt;
    double last = 0;
    for (const QString &key : keys) {
      const std::optional<double> at = viewer.clock().thumbnailShownAt(key);
      if (!at)
        return std::nullopt;
      last = std::max(last, *at);
    }
    return last;
  };
  if (!waitUntil([&] { return lastShown().has_value(); }, 30000)) {
    std::printf("FAIL: the thumbnails in view were not all painted within 30 s (%d in view)\n",
                int(thumbnailsInView(viewer).size()));
    return std::nullopt;
  }
  StripTimes times;
  times.firstMs = *viewer.clock().anyThumbnailShownAt() - mainMs;
  times.allMs = *lastShown() - mainMs;
  times.inView = int(thumbnailsInView(viewer).size());
  // Where the time goes: the frames painted meanwhile, and their cost.
  int frames = 0;
  double painting = 0;
  for (const FrameClock::Frame &f : viewer.clock().frames())
    if (f.endMs > mainMs && f.endMs <= mainMs + times.allMs) {
      ++frames;
      painting += f.endMs - f.beginMs;
    }
  std::printf("  run: first thumbnail %+8.1f ms, all %d in view %8.1f ms after the main picture"
              " (%d frames meanwhile, %.1f ms painting them)\n",
              times.firstMs, times.inView, times.allMs, frames, painting);
  pause(300); // lets the disk cache's writes end before the window closes
  return times;
}

/// The figures of several timed windows, each followed by the reference.
struct StripSeries
{
  QList<double> firstMs, allMs, referenceMs;
  int inView = 0;
};

/// Times one window per run on the folder's first photo (beforeRun(run) just
/// before it), then the reference: 20 of the folder's photos decoded 160 px
/// wide. None when a window failed.
inline std::optional<StripSeries> timeStripRuns(const QStringList &photos, int runs, bool describeFirst,
                                                const std::function<void(int run)> &beforeRun)
{
  StripSeries series;
  for (int run = 0; run < runs; ++run) {
    beforeRun(run);
    const std::optional<StripTimes> times = timeStrip(photos.first(), describeFirst && run == 0);
    if (!times)
      return std::nullopt;
    series.firstMs.append(times->firstMs);
    series.allMs.append(times->allMs);
    series.inView = times->inView;
    series.referenceMs.append(timeEach(photos.mid(run * 20, 20), [](const QString &path) {
      decodeImageFile(path, DecodeSize::toWidth(SmartImage::kThumbnailWidth));
    }));
  }
  return series;
}

/// Cold cache: first <= 150 ms, all <= in view x reference / cores x 1.3.
/// Warm cache (allWithinMs set): all <= allWithinMs.
inline void printStripFigures(const StripSeries &series, std::optional<double> allWithinMs = std::nullopt)
{
  const bench::Figures reference = bench::figures(series.referenceMs), first = bench::figures(series.firstMs),
                       all = bench::figures(series.allMs);
  const int inView = series.inView;
  const int cores = QThread::idealThreadCount();
  bench::print("reference: one 160 px scaled decode", reference);
  bench::print("main painted -> first thumbnail", first);
  bench::print("main painted -> all in view", all);
  const double budget = allWithinMs ? *allWithinMs : inView * reference.median / cores * 1.3;
  if (!allWithinMs)
    std::printf("  first: %.1f ms (median)   target <= 150 ms   %s\n", first.median, verdict(first.median <= 150));
  std::printf("  all %d in view: %.1f ms (median) = %.2f x budget %.1f ms", inView, all.median,
              all.median / budget, budget);
  if (!allWithinMs)
    std::printf(" (%d x %.2f ms / %d cores x 1.3)", inView, reference.median, cores);
  std::printf("   %s\n", verdict(all.median <= budget));
}

} // namespace vbench
