// Where the time of a large PNG's decode goes (this thread's processor time,
// and the wall-clock time, which a decode on two threads shortens): Qt's reader
// alone, then the program's decode at full size and fitted to a 1920 x 1080
// screen (the first frame's decode). Usage: bench_png_decode [file.png] [runs] [part of a measure's name]
// Without a file, a 4000 x 3000 photo-like PNG is made in the temporary folder.

#include "bench_support.h"

#include "services/decode/image_decode.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

/// Gradients with three bits of noise in every channel: about 1.2 bytes a
/// pixel once compressed, as a photograph saved as PNG.
QImage noisyPhoto(QSize size)
{
  QImage image(size, QImage::Format_RGB888);
  QRandomGenerator noise(7);
  for (int y = 0; y < size.height(); ++y) {
    uchar *line = image.scanLine(y);
    for (int x = 0; x < size.width(); ++x) {
      const quint32 n = noise.generate();
      line[3 * x] = uchar(x / 8 + (n & 7));
      line[3 * x + 1] = uchar(y / 6 + ((n >> 3) & 7));
      line[3 * x + 2] = uchar((x + y) / 14 + ((n >> 6) & 7));
    }
  }
  return image;
}

/// This thread's processor time: the machine may be busy with other work.
double threadCpuMs()
{
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

QString only; // a part of the names of the measures to take; empty: all

void time(const char *name, int runs, const std::function<QImage()> &work)
{
  if (!QString::fromLatin1(name).contains(only))
    return;
  QList<double> ms, wall;
  QImage last;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    const double start = threadCpuMs();
    last = work();
    ms << threadCpuMs() - start;
    wall << timer.nsecsElapsed() / 1e6;
  }
  std::printf("  %-40s %dx%d\n", name, last.width(), last.height());
  bench::print("this thread's processor time", bench::figures(ms));
  bench::print("wall-clock time", bench::figures(wall));
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  if (file.isEmpty()) {
    file = QDir::tempPath() + QStringLiteral("/quelt_zalb_bench_png_4000x3000.png");
    if (!QFile::exists(file) && !noisyPhoto(QSize(4000, 3000)).save(file, "PNG"))
      return 1;
  }
  std::printf("bench_png_decode: %s (%.1f MB), %d runs\n", qPrintable(file), QFile(file).size() / 1e6, runs);
  time("Qt's reader, full size", runs, [&] { return QImageReader(file).read(); });
  time("decodeImageFile, full size", runs, [&] { return decodeImageFile(file, DecodeSize::full()).image; });
  time("decodeImageFile, within 1920x1080", runs,
       [&] { return decodeImageFile(file, DecodeSize::withinBox(QSize(1920, 1080))).image; });
  return 0;
}
