// Cost of writing a quarter turn back into a photo-sized file, per path:
// lossless JPEG (blocks moved), JPEG with partial blocks (decode + encode at
// 95), PNG, still lossless WebP (written by Qt at quality 100), and a
// 50-frame animated GIF.
//
//   bench_rotate_on_disk [repeats]

#include "services/rotation/rotate_on_disk.h"

#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gif_lib.h>

#include <cstdio>
#include <ctime>

namespace {

// Sums the processor time of all threads in the process, so a step that runs on several threads
// can show more CPU than wall time.
double cpuMs()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Red and green ramp from 0 to 254 across and down the picture, while blue, x ^ y, changes from
// pixel to pixel so that the encoders get fine detail.
QImage photo(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x)
      row[x] = qRgb((x * 255) / width, (y * 255) / height, ((x ^ y) & 0xFF));
  }
  return image;
}

// A quality of -1 leaves the choice to the format's own default.
bool save(const QImage &image, const QString &path, const char *format, int quality = -1)
{
  QImageWriter writer(path, format);
  writer.setQuality(quality);
  return writer.write(image);
}

void measure(const char *label, const QString &path, int repeats)
{
  // Read before the first turn, so the table shows the size of the input, not of the rotated
  // result.
  const qint64 size = QFile(path).size();
  double wall = 0, cpu = 0;
  for (int i = 0; i < repeats; ++i) {
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuMs();
    // Each repeat turns the file the previous one left: 4000 x 3000 becomes 3000 x 4000, then 4000
    // x 3000 again.
    rotateFileNow(path, 1);
    cpu += cpuMs() - cpu0;
    wall += double(timer.nsecsElapsed()) / 1e6;
  }
  std::printf("%-34s %8.1f KiB  wall %7.1f ms  cpu %7.1f ms\n", label, double(size) / 1024, wall / repeats,
              cpu / repeats);
}

// giflib's write callback: UserData is the pointer handed to EGifOpen, and returning the full
// length reports success.
int appendBytes(GifFileType *gif, const GifByteType *data, int length)
{
  static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
  return length;
}

// Full-screen frames over a 256-colour palette, 4/100 s each, looping.
void writeAnimatedGif(const QString &path, int width, int height, int frames)
{
  QByteArray bytes;
  int error = 0;
  GifFileType *gif = EGifOpen(&bytes, appendBytes, &error);
  ColorMapObject *map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i)
    map->Colors[i] = {GifByteType(i), GifByteType(255 - i), GifByteType((i * 7) & 0xFF)};
  // Selects GIF89a, which the extensions below need; the version goes out with the screen
  // descriptor, so it must be set first.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  // Sub-block id 1, then a 16-bit repeat count, low byte first; 0 means loop forever.
  const GifByteType loop[3] = {1, 0, 0};
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
  EGifPutExtensionBlock(gif, 3, loop);
  EGifPutExtensionTrailer(gif);
  QByteArray row(width, Qt::Uninitialized);
  for (int f = 0; f < frames; ++f) {
    // The control block applies to the image that follows, so it is written again before each
    // frame.
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, 4, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    for (int y = 0; y < height; ++y) {
      // The diagonal pattern moves by 5 palette steps a frame: x 10, y 20 holds 30 in frame 0 and
      // 35 in frame 1.
      for (int x = 0; x < width; ++x)
        row[x] = char((x + y + f * 5) & 0xFF);
      EGifPutLine(gif, reinterpret_cast<GifPixelType *>(row.data()), width);
    }
  }
  // Closing writes the GIF trailer through appendBytes, so bytes is complete only after this call.
  EGifCloseFile(gif, &error);
  // giflib keeps its own copy of the palette, so this one is still ours to free.
  GifFreeMapObject(map);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly))
    file.write(bytes);
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  // Text that is not a number gives 0 and is raised to 1, which keeps the division by repeats in
  // measure valid.
  const int repeats = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
  QTemporaryDir dir;
  const QString d = dir.path();

  // 4032 x 3024 (a phone's 12 MP) holds whole 16 x 16 blocks; 4000 x 3000
  // does not (3000 = 187.5 blocks), so its quarter turns are re-encoded.
  save(photo(4032, 3024), d + "/whole.jpg", "jpeg", 90);
  save(photo(4000, 3000), d + "/partial.jpg", "jpeg", 90);
  save(photo(4000, 3000), d + "/photo.png", "png");
  save(photo(2000, 1500), d + "/still.webp", "webp", 100); // Qt writes lossless at 100

  writeAnimatedGif(d + "/anim.gif", 400, 300, 50);

  std::printf("rotations of one quarter turn, mean of %d\n", repeats);
  measure("JPEG 4032x3024, lossless", d + "/whole.jpg", repeats);
  measure("JPEG 4000x3000, re-encoded q95", d + "/partial.jpg", repeats);
  measure("PNG 4000x3000", d + "/photo.png", repeats);
  measure("WebP 2000x1500 lossless", d + "/still.webp", repeats);
  measure("GIF 400x300, 50 frames", d + "/anim.gif", repeats);
  return 0;
}
