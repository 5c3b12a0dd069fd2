/*
 * Walks a PNG's chunks in memory to cut out the one holding the transparent colour, then clears
 * the matching pixels once the rest is decoded. The head test belongs first, because the walk
 * checks neither signature, depth nor colour type. The key returned with the shortened bytes is
 * what the final pass compares against.
 */
#include "services/decode/png_colour_key.h"

#include <QIODevice>
#include <QtEndian>

namespace {

constexpr qsizetype kSignatureBytes = 8;
constexpr qsizetype kChunkOverhead = 12; // length, type, CRC

} // namespace

bool isSixteenBitRgbPng(QByteArrayView head)
{
  // The signature, then IHDR: length, "IHDR", width, height, depth, colour type.
  return head.size() >= 26 && head.first(8) == QByteArrayView("\x89PNG\r\n\x1a\n") &&
         head.sliced(12, 4) == QByteArrayView("IHDR") && uchar(head[24]) == 16 && uchar(head[25]) == 2;
}

std::optional<PngWithoutColourKey> withoutColourKey(QIODevice &file, qint64 maxBytes)
{
  if (file.size() > maxBytes)
    return std::nullopt;
  QByteArray bytes = file.readAll();
  qsizetype at = kSignatureBytes;
  while (at + kChunkOverhead <= bytes.size()) {
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
    const QByteArrayView type(bytes.constData() + at + 4, 4);
    // The loop condition keeps this subtraction from going negative. With 21 bytes left, 9 remain
    // after the overhead, so a length of 10 counts as damage.
    if (length > quint32(bytes.size() - at - kChunkOverhead))
      return std::nullopt;
    if (type == QByteArrayView("IDAT") || type == QByteArrayView("IEND"))
      return std::nullopt; // no transparent colour: the file reads right as it is
    if (type == QByteArrayView("tRNS")) {
      if (length != 6)
        return std::nullopt;
      const auto *sample = reinterpret_cast<const uchar *>(bytes.constData() + at + 8);
      const QRgba64 key = QRgba64::fromRgba64(qFromBigEndian<quint16>(sample), qFromBigEndian<quint16>(sample + 2),
                                              qFromBigEndian<quint16>(sample + 4), 0xffff);
      // Removes 12 + 6 = 18 bytes, after the key is read because sample points into them. Each CRC
      // covers its own chunk, so the others stay valid.
      bytes.remove(at, kChunkOverhead + qsizetype(length));
      return PngWithoutColourKey{std::move(bytes), key};
    }
    at += kChunkOverhead + qsizetype(length);
  }
  return std::nullopt;
}

void applyColourKey(QImage &image, QRgba64 key)
{
  // The QRgba64 cast below relies on this format's layout.
  image.convertTo(QImage::Format_RGBA64);
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgba64 *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x].red() == key.red() && line[x].green() == key.green() && line[x].blue() == key.blue())
        line[x] = QRgba64::fromRgba64(0, 0, 0, 0);
    }
  }
}
