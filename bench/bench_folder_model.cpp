// Folder listing over 20,000 files, and the cost of measuring a 24-megapixel
// photo and then showing it (should be one decode, not two).
//
//   bench_folder_model [file count]

#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "services/folders/folder_model.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuMs()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double g_lastCpuMs = 0; // median process CPU time of the last medianMs()

/// Median wall time of several runs; the machine may be shared, so the
/// median CPU time of the process (all threads) is kept beside it.
template <typename F> double medianMs(int runs, F &&work)
{
  std::vector<double> times, cpu;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    const double cpuStart = cpuMs();
    timer.start();
    work();
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
    cpu.push_back(cpuMs() - cpuStart);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  g_lastCpuMs = cpu[cpu.size() / 2];
  return times[times.size() / 2];
}

template <typename T> T await(QFuture<T> future)
{
  while (!future.isFinished())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return future.result();
}

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;

  QTemporaryDir dir;
  if (!dir.isValid())
    return 1;
  const QString folder = dir.path() + "/photos";
  QDir().mkpath(folder);
  const QDateTime base = QDateTime::currentDateTimeUtc().addYears(-1);
  for (int i = 0; i < count; ++i) {
    // Mixed case and extensions, a few non-images, shuffled modification times.
    const QString name = QStringLiteral("%1_%2.%3")
                             .arg(i % 3 ? "IMG" : "img")
                             .arg((i * 7919) % count, 5, 10, QLatin1Char('0'))
                             .arg(i % 10 == 0 ? "txt" : (i % 2 ? "jpg" : "PNG"));
    QFile file(folder + "/" + name);
    if (!file.open(QIODevice::WriteOnly))
      return 1;
    file.write("x");
    file.setFileTime(base.addSecs((i * 104729) % 31536000), QFileDevice::FileModificationTime);
  }

  qsizetype listed = 0;
  const double byName = medianMs(7, [&] { listed = folderImages(folder, false).size(); });
  const double byNameCpu = g_lastCpuMs;
  const double byDate = medianMs(7, [&] { listed = folderImages(folder, true).size(); });
  const double byDateCpu = g_lastCpuMs;
  std::printf("folderImages: %d entries, %lld images (median of 7; wall / CPU)\n", count, qlonglong(listed));
  std::printf("  by name: %8.2f / %8.2f ms  (%.3f / %.3f ms per 1,000 files)\n", byName, byNameCpu,
              byName * 1000.0 / count, byNameCpu * 1000.0 / count);
  std::printf("  by date: %8.2f / %8.2f ms  (%.3f / %.3f ms per 1,000 files)\n", byDate, byDateCpu,
              byDate * 1000.0 / count, byDateCpu * 1000.0 / count);

  // A 24-megapixel photo with detail everywhere (not a flat colour).
  const QString photo = dir.path() + "/big.jpg";
  {
    QImage image(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        line[x] = qRgb((x * 255 / 6000) ^ (y & 0xff), (y * 255 / 4000) ^ (x & 0x7f), (x + y) & 0xff);
    }
    if (!image.save(photo, "JPG", 90))
      return 1;
  }
  std::printf("photo: 6000 x 4000 JPEG, %.1f MB\n", QFileInfo(photo).size() / 1e6);

  // The direct decode and "size, then display" alternate, so that a change
  // of load on a shared machine touches both alike.
  QSize direct;
  ImageLoader cache;
  // A JPEG needs no conversion: the converter answers with the path itself.
  WicConverter converter(WorkerCommand{}, dir.path() + "/conversions", {});
  std::optional<QSize> measured;
  QSize shown;
  int decodes = 0;
  std::vector<double> onceWall, onceCpu, pairWall, pairCpu;
  for (int round = 0; round < 7; ++round) {
    onceWall.push_back(medianMs(1, [&] {
      QImageReader reader(photo);
      reader.setAutoTransform(true);
      direct = reader.read().size();
    }));
    onceCpu.push_back(g_lastCpuMs);
    cache.clear();
    pairWall.push_back(medianMs(1, [&] {
      const int before = cache.decodeCount();
      measured = await(imageSize(converter, cache, photo));
      // the display that follows
      shown = cache.load(photo, DecodeSize::full(), DecodePriority::Current).result().image.size();
      decodes = cache.decodeCount() - before;
    }));
    pairCpu.push_back(g_lastCpuMs);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double decodeOnce = median(onceWall), decodeOnceCpu = median(onceCpu);
  const double sizeThenShow = median(pairWall), sizeThenShowCpu = median(pairCpu);
  const double sizeOnly = medianMs(3, [&] {
    cache.clear();
    measured = await(imageSize(converter, cache, photo));
  });
  cache.clear();

  std::printf("  (median of 7 alternating rounds; wall ms, CPU ms in brackets)\n");
  std::printf("  QImageReader decode once:          %8.1f ms [%7.1f]  (%d x %d)\n", decodeOnce, decodeOnceCpu,
              direct.width(), direct.height());
  std::printf("  imageSize alone:                   %8.1f ms  (%d x %d)\n", sizeOnly,
              measured ? measured->width() : -1, measured ? measured->height() : -1);
  std::printf("  imageSize then display decode:     %8.1f ms [%7.1f]  (%d x %d, %d decode(s))\n",
              sizeThenShow, sizeThenShowCpu, shown.width(), shown.height(), decodes);
  std::printf("  ratio (imageSize + display) / one decode: %.2f wall, %.2f CPU\n", sizeThenShow / decodeOnce,
              sizeThenShowCpu / decodeOnceCpu);
  return 0;
}
