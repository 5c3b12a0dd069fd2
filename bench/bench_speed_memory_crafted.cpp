// Peak resident memory of the real viewer window (a QApplication on X) on a
// crafted folder: 30 files of a few kilobytes each that declare pictures of
// 144 to 256 megapixels (1-bit PNGs of zeros, deflated; 8-bit RLE BMPs made
// of end-of-line codes). The window opens the first, its strip asks for
// every thumbnail, and the Right key steps through them all, each step
// waiting for the picture (or its failure state) and a pause.
//
// Reference, in the same run: the resident size right after the window
// first showed its picture. Target: peak below 1.5 GiB.
// Usage: bench_speed_memory_crafted [pause ms between steps]

#include "viewer_bench_support.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

using namespace vbench;

namespace {

constexpr int kFiles = 30;

quint32 crc32Of(const QByteArray &bytes)
{
  return quint32(::crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

QByteArray big32(quint32 value)
{
  QByteArray bytes(4, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

QByteArray little32(quint32 value)
{
  QByteArray bytes(4, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

QByteArray little16(quint16 value)
{
  QByteArray bytes(2, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
  const QByteArray typed = QByteArray(type) + data;
  return big32(quint32(data.size())) + typed + big32(crc32Of(typed));
}

/// A 1-bit greyscale PNG of zeros: a few tens of kilobytes for 256 MP.
QByteArray zeroPng(int side)
{
  const qsizetype row = 1 + (side + 7) / 8; // the filter byte, then the bits
  const QByteArray raw(row * side, '\0');
  const QByteArray zlib = qCompress(raw, 9).mid(4); // qCompress puts a length first
  const QByteArray header =
      big32(quint32(side)) + big32(quint32(side)) + QByteArray("\x01\x00\x00\x00\x00", 5);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) +
         pngChunk("IEND", {});
}

/// An 8-bit RLE BMP whose every row is an end-of-line code.
QByteArray emptyRleBmp(int side)
{
  QByteArray data;
  for (int y = 0; y < side; ++y)
    data += QByteArray("\x00\x00", 2);
  data += QByteArray("\x00\x01", 2);
  QByteArray palette;
  for (int i = 0; i < 256; ++i)
    palette += QByteArray(1, char(i)) + QByteArray(1, char(i)) + QByteArray(1, char(i)) + QByteArray(1, '\0');
  const quint32 offset = 14 + 40 + quint32(palette.size());
  QByteArray info = little32(40) + little32(quint32(side)) + little32(quint32(side)) + little16(1) +
                    little16(8) + little32(1) /* RLE8 */ + little32(quint32(data.size())) + little32(2835) +
                    little32(2835) + little32(256) + little32(0);
  QByteArray file =
      QByteArray("BM") + little32(offset + quint32(data.size())) + little32(0) + little32(offset);
  return file + info + palette + data;
}

QStringList makeFolder(const QString &folder)
{
  QStringList paths;
  for (int i = 0; i < kFiles; ++i) {
    const int side = 12000 + (i % 8) * 500; // 144 to 240 megapixels, all distinct
    const bool png = i % 2 == 0;
    const QString path = QStringLiteral("%1/crafted-%2.%3")
                             .arg(folder)
                             .arg(i, 2, 10, QLatin1Char('0'))
                             .arg(png ? "png" : "bmp");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png ? zeroPng(side) : emptyRleBmp(side)) < 0)
      return {};
    paths << path;
  }
  return paths;
}

} // namespace

int main(int argc, char **argv)
{
  const int pauseMs = argc > 1 ? std::max(0, atoi(argv[1])) : 500;
  BenchDisplay display;
  PrivateWorld world;
  QTemporaryDir folder;
  QApplication app(argc, argv);
  const QStringList files = makeFolder(folder.path());
  if (files.size() != kFiles) {
    std::fprintf(stderr, "could not write the crafted folder\n");
    return 2;
  }
  qint64 bytes = 0;
  for (const QString &path : files)
    bytes += QFileInfo(path).size();
  const bool reset = resetPeakMemory();
  std::printf("bench_speed_memory_crafted: peak resident memory on %d crafted files (%.0f KB in all)\n",
              kFiles, bytes / 1024.0);

  const double opened = nowMs();
  ViewerWindow viewer(files.first());
  if (!viewer.waitReady(60000))
    return 1;
  const double firstShownMs = nowMs() - opened;
  const double firstShown = statusMiB("VmRSS");
  std::printf("  %s; %d ms pause after each step%s\n", qPrintable(viewer.describe()), pauseMs,
              reset ? "" : " (could not reset the peak: it includes the start)");

  int missed = 0;
  for (int i = 1; i < files.size(); ++i) {
    const double pressed = nowMs();
    viewer.tap(Qt::Key_Right);
    const QString key = viewer.currentKey();
    if (!waitUntil([&] { return viewer.clock().mainShownAt(key, pressed).has_value(); }, 120000))
      ++missed;
    viewer.clock().clear();
    pause(pauseMs);
  }
  const double peak = statusMiB("VmHWM");
  constexpr double kBoundMiB = 1536;
  std::printf("  reference: resident after the window first showed   %8.1f MiB (after %.0f ms)\n", firstShown,
              firstShownMs);
  std::printf("  peak resident (VmHWM) over the %d steps              %8.1f MiB\n", kFiles - 1, peak);
  if (missed)
    std::printf("  %d steps were not painted within 120 s\n", missed);
  std::printf("  peak / first shown: %.2f   peak / bound (1536 MiB): %.2f   target peak < 1.5 GiB   %s\n",
              peak / firstShown, peak / kBoundMiB, verdict(missed == 0 && peak < kBoundMiB));
  return 0;
}
