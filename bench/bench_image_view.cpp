// Painting a 24-megapixel photo in the image view: the time of one paint of
// a full HD area at several zoom levels, against painting a screen-sized
// picture once (the least any paint of that area costs), in the same run.
// A frame at 60 Hz leaves 16.7 ms.
//
//   bench_image_view [repetitions]

#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "settings/settings.h"
#include "ui/image/smart_image.h"
#include "viewer/view_geometry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QSize kArea(1920, 1080);

/// Median milliseconds of repeated runs of paint.
double medianMs(int repetitions, const std::function<void()> &paint)
{
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    QElapsedTimer timer;
    timer.start();
    paint();
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

QImage photo()
{
  QImage image(6000, 4000, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      line[x] = qRgb(x * 255 / 6000, y * 255 / 4000, ((x / 50 + y / 50) % 2) * 200);
  }
  return image;
}

} // namespace

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  const int repetitions = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

  QTemporaryDir dir;
  const QString path = dir.filePath("photo.jpg");
  photo().save(path, "JPEG", 90);

  Settings settings;
  ImageLoader images;
  const std::unique_ptr<WicConverter> converter = WicConverter::forThisProgram();
  SmartImage view(SmartImage::Role::Main, *converter, images, settings);
  view.resize(kArea);
  QElapsedTimer ready;
  ready.start();
  view.setSource(path, path + "#0");
  while (view.status() == SmartImage::Status::Pending)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double decodeMs = double(ready.nsecsElapsed()) / 1e6;
  while (!view.hasReducedCopies())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double copiesMs = double(ready.nsecsElapsed()) / 1e6 - decodeMs;

  // The window's backing store on the raster engine.
  QImage target(kArea, QImage::Format_ARGB32_Premultiplied);
  QImage screenSized(kArea, QImage::Format_RGB32);
  screenSized.fill(Qt::darkCyan);
  const double reference = medianMs(repetitions, [&] {
    QPainter painter(&target);
    painter.drawImage(0, 0, screenSized);
  });

  std::printf(
      "24 MP JPEG: decoded in %.0f ms, halved copies made in %.0f ms more (off the interface thread)\n",
      decodeMs, copiesMs);
  std::printf("reference, one screen-sized picture painted 1:1: %.2f ms\n", reference);

  struct Level
  {
    const char *name;
    double scale;
  };
  const Level levels[] = {{"fitted (scale 1)", 1.0},      {"zoom 0.5", 0.5}, {"zoom 2", 2.0},
                          {"zoom 3.3 (one to one)", 3.3}, {"zoom 10", 10.0}, {"zoom 30", 30.0}};
  std::printf("%-26s %12s %8s %12s %8s\n", "", "first paint", "", "panning", "");
  std::printf("%-26s %12s %8s %12s %8s\n", "1920 x 1080 area", "ms", "ratio", "median ms", "ratio");
  for (const Level &level : levels) {
    const auto paint = [&](int step) {
      // A pan of a few pixels per frame, as during a drag.
      const QTransform zoomed =
          ViewGeometry::zoomedAbout(QTransform(), level.scale, QPointF(960 + step % 200, 540));
      view.setViewTransform(ViewGeometry::clampedToArea(zoomed, QSizeF(kArea)));
      QPainter painter(&target);
      painter.fillRect(target.rect(), QColor(0x0B, 0x0A, 0x0E));
      view.paintContent(painter, QRectF(QPointF(0, 0), QSizeF(kArea)));
    };
    // The first paint at a new zoom draws from a halved copy, filtered, and
    // starts the screen-sized copy, which later paints use.
    QElapsedTimer first;
    first.start();
    paint(0);
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    int step = 0;
    const double ms = medianMs(repetitions, [&] { paint(++step); });
    std::printf("%-26s %12.2f %8.2f %12.2f %8.2f\n", level.name, firstMs, firstMs / reference, ms,
                ms / reference);
  }

  // What the halved copies avoid: the full picture filtered down on each paint.
  const QImage full = view.picture();
  const double naive = medianMs(std::max(3, repetitions / 3), [&] {
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 1620, 1080), full);
  });
  std::printf("%-26s %12s %8s %12.2f %8.2f\n", "(full picture filtered)", "", "", naive, naive / reference);
  return 0;
}
