// What preloading buys a step: the picture of a preloaded neighbour is a hit
// in the image loader, against one screen-size decode of the same photo
// (the step without preloading), measured in the same run. The time runs to
// the moment the picture is in hand on the interface thread, not to a paint.
//
// Makes photo-like JPEGs of 4000 x 3000 in a temporary folder; for each, the
// reference decodes it fitted to 1920 x 1080 (the decoder's own scaling),
// then the loader decodes it as a neighbour, and the timed step asks for it
// as the current picture. Usage: bench_preloaded_step [photos] [rounds]

#include "services/decode/image_loader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr QSize kScreen(1920, 1080);

QImage photoLike(int index, QSize size)
{
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator noise(quint32(index + 1));
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(noise.bounded(8));
      line[x] = qRgb((x / 16 + index * 11 + n) & 255, (y / 12 + n) & 255, ((x + y) / 28 + index * 5) & 255);
    }
  }
  return image;
}

struct Figures
{
  double median, min, max;
};

Figures figures(QList<double> values)
{
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.first(), values.last()};
}

void print(const char *name, const Figures &f)
{
  std::printf("  %-36s median %9.3f ms   min %9.3f   max %9.3f\n", name, f.median, f.min, f.max);
}

} // namespace

int main(int argc, char **argv)
{
  QGuiApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  QTemporaryDir root;
  QStringList photos;
  for (int i = 0; i < count; ++i) {
    photos.append(root.path() + QStringLiteral("/%1.jpg").arg(i));
    photoLike(i, QSize(4000, 3000)).save(photos.last(), "JPEG", 90);
  }
  std::printf("%d JPEGs of 4000 x 3000, fitted to %d x %d, %d rounds\n", count, kScreen.width(),
              kScreen.height(), rounds);
  const DecodeSize screen = DecodeSize::withinBox(kScreen);

  QList<double> reference, step;
  for (int round = 0; round < rounds; ++round) {
    ImageLoader loader;
    for (const QString &photo : photos) {
      QElapsedTimer timer;
      timer.start();
      if (decodeImageFile(photo, screen).image.isNull())
        return 1;
      reference.append(timer.nsecsElapsed() / 1e6);

      const auto preloaded = loader.load(photo, screen, DecodePriority::Neighbour);
      if (!QTest::qWaitFor([&] { return preloaded.isFinished(); }, 60000))
        return 1;
      timer.restart();
      const auto shown = loader.load(photo, screen, DecodePriority::Current);
      QTest::qWaitFor([&] { return shown.isFinished(); }, 60000);
      const QImage picture = shown.result().image;
      step.append(timer.nsecsElapsed() / 1e6);
      if (picture.isNull())
        return 1;
    }
  }
  const Figures r = figures(reference), s = figures(step);
  print("reference: one screen-size decode", r);
  print("preloaded step: loader hit", s);
  std::printf("  step / reference (median): %.4f\n", s.median / r.median);
  return 0;
}
