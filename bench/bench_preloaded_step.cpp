// What preloading buys a step: the picture of a preloaded neighbour is a hit
// in the image loader, against one screen-size decode of the same photo
// (the step without preloading), measured in the same run. The time runs to
// the moment the picture is in hand on the interface thread, not to a paint.
//
// Makes photo-like JPEGs of 4000 x 3000 in a temporary folder; for each, the
// reference decodes it fitted to 1920 x 1080 (the decoder's own scaling),
// then the loader decodes it as a neighbour, and the timed step asks for it
// as the current picture. Usage: bench_preloaded_step [photos] [rounds]

#include "bench_support.h"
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

using bench::Figures;
using bench::figures;
using bench::photoLike;
using bench::print;

namespace {

constexpr QSize kScreen(1920, 1080);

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
    photoLike(i, QSize(4000, 3000), 4).save(photos.last(), "JPEG", 90);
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
      if (!QTest::qWaitFor([&] { return shown.isFinished(); }, 60000))
        return 1;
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
