/*
 * Makes small JPEG, PNG, icon and GIF files in memory, along with a test picture and two ways to
 * compare images. JPEGs come from TurboJPEG and then get segments inserted or header fields
 * replaced, while the PNG, icon and GIF containers are written byte by byte. The integer writers
 * put16 and put32 serve all these formats, so each caller passes the byte order its format wants.
 * Nothing is kept between calls.
 */
#include "support/rotate_fixtures.h"

#include <QPainter>
#include <QtEndian>

#include <turbojpeg.h>

#include <cstdlib>

namespace rotatefixtures {

// Red grows with x and green with y, each from 40 to 220, so a pixel's colour tells its place: at
// width 101, x = 50 has red 130. The qMax keeps a side of one pixel from dividing by zero. The
// mark is drawn last, over the gradient.
QImage pattern(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb(40 + 180 * x / qMax(1, width - 1), 40 + 180 * y / qMax(1, height - 1), 128));
  QPainter painter(&image);
  painter.fillRect(QRect(2, 2, width / 4, height / 5), QColor(250, 250, 20)); // the mark
  return image;
}

namespace {
void put16(QByteArray &b, quint16 v, bool be)
{
  char bytes[2];
  be ? qToBigEndian(v, bytes) : qToLittleEndian(v, bytes);
  b.append(bytes, 2);
}
void put32(QByteArray &b, quint32 v, bool be)
{
  char bytes[4];
  be ? qToBigEndian(v, bytes) : qToLittleEndian(v, bytes);
  b.append(bytes, 4);
}
} // namespace

// Lays out an 8-byte header, the entry count, 12 bytes per entry, the next-directory offset, then
// the Make text. With an orientation the text starts at 8 + 2 + 24 + 4 = 38, without one at 26.
// Entries must stay in ascending tag order, as TIFF requires.
QByteArray exifTiff(int orientation, const QByteArray &make, bool be)
{
  const int entries = orientation ? 2 : 1;
  const quint32 ifd = 8;
  const quint32 dataAt = ifd + 2 + 12 * entries + 4;
  // The count of an ASCII value includes its closing NUL, so the NUL is added before the size is
  // taken.
  QByteArray makeZ = make + '\0';
  QByteArray t(be ? "MM" : "II");
  put16(t, 42, be);
  put32(t, ifd, be);
  put16(t, quint16(entries), be);
  put16(t, 0x010F, be); // Make, ASCII, stored after the directory
  put16(t, 2, be);
  put32(t, quint32(makeZ.size()), be);
  put32(t, dataAt, be);
  if (orientation) {
    put16(t, 0x0112, be);
    put16(t, 3, be);
    put32(t, 1, be);
    // A SHORT sits in the first two bytes of the 4-byte value field in either byte order, with
    // padding after it: orientation 6 is 00 06 00 00 in "MM" and 06 00 00 00 in "II".
    put16(t, quint16(orientation), be);
    put16(t, 0, be);
  }
  put32(t, 0, be); // no next directory
  return t + makeZ;
}

QByteArray segment(quint8 marker, const QByteArray &payload)
{
  QByteArray s;
  s.append(char(0xFF)).append(char(marker));
  // The length counts its own two bytes but not the marker, so 10 bytes of payload give 12. It is
  // 16 bits wide, which limits the payload to 65533 bytes.
  put16(s, quint16(payload.size() + 2), true);
  return s + payload;
}

// The explicit length keeps both NULs of the identifier. Offsets inside the TIFF block count from
// the byte after these six.
QByteArray exifSegment(const QByteArray &tiff) { return segment(0xE1, QByteArray("Exif\0\0", 6) + tiff); }

QByteArray withSegments(const QByteArray &jpeg, const QByteArray &segments)
{
  // The first two bytes are the start marker. New segments land ahead of those the encoder wrote,
  // in the order given.
  return jpeg.left(2) + segments + jpeg.mid(2);
}

QByteArray encodeJpeg(const QImage &image, int quality, int subsampling)
{
  // The conversion makes the memory layout match TJPF_RGBX, and the row stride is passed along
  // because QImage may pad rows.
  const QImage rgb = image.convertToFormat(QImage::Format_RGBX8888);
  tjhandle handle = tjInitCompress();
  unsigned char *out = nullptr;
  unsigned long size = 0;
  QByteArray result;
  if (tjCompress2(handle, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(), TJPF_RGBX,
                  &out, &size, subsampling, quality, 0) == 0)
    result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(size));
  tjFree(out);
  tjDestroy(handle);
  return result;
}

// Compares unpremultiplied values, so colours hidden under transparent pixels count here, unlike
// in meanDifference. The 256 for unequal sizes lies above any real difference, so every upper
// limit up to 255 rejects it.
int maxDifference(const QImage &a, const QImage &b)
{
  if (a.size() != b.size())
    return 256;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  int worst = 0;
  for (int r = 0; r < x.height(); ++r) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c) {
      worst = qMax(worst, std::abs(qRed(p[c]) - qRed(q[c])));
      worst = qMax(worst, std::abs(qGreen(p[c]) - qGreen(q[c])));
      worst = qMax(worst, std::abs(qBlue(p[c]) - qBlue(q[c])));
      worst = qMax(worst, std::abs(qAlpha(p[c]) - qAlpha(q[c])));
    }
  }
  return worst;
}

double meanDifference(const QImage &a, const QImage &b)
{
  // Null images are turned away too, since the mean would divide by zero pixels.
  if (a.size() != b.size() || a.isNull())
    return 256;
  // Premultiplied, so that colours hidden under transparent pixels count for nothing.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  double sum = 0;
  for (int r = 0; r < x.height(); ++r) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c)
      sum += std::abs(qRed(p[c]) - qRed(q[c])) + std::abs(qGreen(p[c]) - qGreen(q[c])) +
             std::abs(qBlue(p[c]) - qBlue(q[c])) + std::abs(qAlpha(p[c]) - qAlpha(q[c]));
  }
  // Averages over four channels per pixel: in a 2 x 2 image, one channel off by 16 gives 16 / 16 =
  // 1.
  return sum / (4.0 * x.width() * x.height());
}

QByteArray encodeCmykJpeg(int width, int height)
{
  // Four bytes per pixel, all of the same value, so the picture is flat and the stride is width *
  // 4.
  QByteArray cmyk(width * height * 4, char(0x40));
  tjhandle handle = tjInitCompress();
  unsigned char *out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, reinterpret_cast<const unsigned char *>(cmyk.constData()), width,
                             width * 4, height, TJPF_CMYK, &out, &size, TJSAMP_444, 90, 0);
  QByteArray jpeg = rc == 0 ? QByteArray(reinterpret_cast<const char *>(out), qsizetype(size)) : QByteArray();
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

QByteArray withJpegFrameSize(const QByteArray &jpeg, int width, int height)
{
  QByteArray out = jpeg;
  qsizetype pos = 2;
  // Walks the segments from just after the start marker. The bound keeps the two size fields,
  // which reach pos + 8, inside the array.
  while (pos + 9 < out.size() && uchar(out[pos]) == 0xFF) {
    const uchar marker = uchar(out[pos + 1]);
    if (marker >= 0xC0 && marker <= 0xC2) {
      // Marker, length and precision take 5 bytes, then comes the height and only after it the
      // width. The compressed data stays as it was.
      qToBigEndian<quint16>(quint16(height), out.data() + pos + 5);
      qToBigEndian<quint16>(quint16(width), out.data() + pos + 7);
      return out;
    }
    pos += 2 + qFromBigEndian<quint16>(out.constData() + pos + 2);
  }
  // No frame header of the three accepted kinds was met, so there was no size to replace.
  return {};
}

namespace {
QByteArray pngChunk(const char *type, const QByteArray &data)
{
  QByteArray chunk;
  put32(chunk, quint32(data.size()), true);
  const QByteArray typed = QByteArray(type, 4) + data;
  chunk += typed;
  // CRC-32 of type and data, as PNG readers check it.
  quint32 crc = 0xFFFFFFFFu;
  // Computes the CRC bit by bit: the subtraction yields all ones when the low bit is set and zero
  // otherwise, so the polynomial is applied without a branch. The length field covers the data
  // only, but the CRC covers the type as well.
  for (char c : typed) {
    crc ^= uchar(c);
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put32(chunk, crc ^ 0xFFFFFFFFu, true);
  return chunk;
}
} // namespace

QByteArray pngClaiming(quint32 width, quint32 height)
{
  QByteArray ihdr;
  put32(ihdr, width, true);
  put32(ihdr, height, true);
  ihdr += QByteArray("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
  // Literals holding NUL bytes need explicit lengths, or they would be cut at the first one. The
  // IDAT is the same whatever size is claimed.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
         pngChunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + pngChunk("IEND", {});
}

QByteArray iconWithPng(const QByteArray &png, int width, int height)
{
  QByteArray icon;
  put16(icon, 0, false);
  put16(icon, 1, false); // an icon
  put16(icon, 1, false); // one image
  // One byte holds each side, so 256 is stored as 0 and 48 as itself.
  icon += char(width < 256 ? width : 0);
  icon += char(height < 256 ? height : 0);
  icon += QByteArray(2, '\0');
  put16(icon, 1, false);  // planes
  put16(icon, 32, false); // bits per pixel
  put32(icon, quint32(png.size()), false);
  // The 6-byte header and the single 16-byte entry make 22, which is where the PNG begins.
  put32(icon, 22, false); // data right after the directory
  return icon + png;
}

QByteArray gifClaiming(QSize screen, QSize frame, int frames)
{
  QByteArray gif("GIF89a");
  put16(gif, quint16(screen.width()), false);
  put16(gif, quint16(screen.height()), false);
  gif += QByteArray("\x80\x00\x00", 3); // a global palette of 2 colours
  gif += QByteArray("\x00\x00\x00\xff\xff\xff", 6);
  // Each frame costs 15 bytes whatever size it declares, so three frames make a file of 13 + 6 +
  // 45 + 1 = 65 bytes. Sides are 16-bit fields, at most 65535.
  for (int i = 0; i < frames; ++i) {
    gif += char(0x2C);
    put16(gif, 0, false);
    put16(gif, 0, false);
    put16(gif, quint16(frame.width()), false);
    put16(gif, quint16(frame.height()), false);
    gif += char(0);
    gif += char(2);                           // LZW minimum code size
    gif += QByteArray("\x02\x44\x01\x00", 4); // a clear code and a pixel, then the end of the data
  }
  return gif + ';';
}

} // namespace rotatefixtures
