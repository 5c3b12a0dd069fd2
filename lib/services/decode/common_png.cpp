#include "services/decode/common_png.h"

#include "services/decode/area_reduce.h"
#include "services/decode/image_limits.h"
#include "services/decode/zlib_inflate.h"

#include <QByteArrayView>
#include <QColorSpace>
#include <QIODevice>
#include <QtEndian>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kSignatureBytes = 8;
constexpr qint64 kHeaderChunkBytes = 13;
constexpr qint64 kPieceBytes = 256 * 1024; // read at a time
constexpr quint32 kMaxChunkBytes = 0x7fffffffu;

quint32 big32(const void *at) { return qFromBigEndian<quint32>(at); }

/// The chunk types that change how Qt's reader shows the pixels (palette,
/// transparent colour, gamma, chromaticities, colour profile): such a PNG
/// is left to it.
bool changesThePixels(QByteArrayView type)
{
  return type == "PLTE" || type == "tRNS" || type == "gAMA" || type == "cHRM" || type == "iCCP";
}

/// A chunk a decoder must understand (its first letter upper case).
bool critical(QByteArrayView type) { return (uchar(type[0]) & 0x20) == 0; }

int paeth(int left, int above, int aboveLeft)
{
  const int toLeft = std::abs(above - aboveLeft), toAbove = std::abs(left - aboveLeft),
            toAboveLeft = std::abs(left + above - 2 * aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft)
    return left;
  return toAbove <= toAboveLeft ? above : aboveLeft;
}

/// Undoes one row's filter in place; prior is the row above, unfiltered
/// (zeros for the first). False for an unknown filter.
bool unfilter(uchar filter, uchar *row, const uchar *prior, qsizetype bytes, int pixelBytes)
{
  switch (filter) {
  case 0: return true;
  case 1:
    for (qsizetype i = pixelBytes; i < bytes; ++i)
      row[i] = uchar(row[i] + row[i - pixelBytes]);
    return true;
  case 2:
    for (qsizetype i = 0; i < bytes; ++i)
      row[i] = uchar(row[i] + prior[i]);
    return true;
  case 3:
    for (qsizetype i = 0; i < pixelBytes; ++i)
      row[i] = uchar(row[i] + (prior[i] >> 1));
    for (qsizetype i = pixelBytes; i < bytes; ++i)
      row[i] = uchar(row[i] + ((row[i - pixelBytes] + prior[i]) >> 1));
    return true;
  case 4:
    for (qsizetype i = 0; i < pixelBytes; ++i)
      row[i] = uchar(row[i] + prior[i]);
    for (qsizetype i = pixelBytes; i < bytes; ++i)
      row[i] = uchar(row[i] + paeth(row[i - pixelBytes], prior[i], prior[i - pixelBytes]));
    return true;
  default: return false;
  }
}

/// One unfiltered row as premultiplied 32-bit pixels.
void toPixels(const uchar *row, QRgb *out, int width, int channels)
{
  switch (channels) {
  case 1:
    for (int x = 0; x < width; ++x)
      out[x] = 0xff000000u | 0x010101u * row[x];
    break;
  case 2:
    for (int x = 0; x < width; ++x, row += 2)
      out[x] = qPremultiply(qRgba(row[0], row[0], row[0], row[1]));
    break;
  case 3:
    for (int x = 0; x < width; ++x, row += 3)
      out[x] = qRgb(row[0], row[1], row[2]);
    break;
  default:
    for (int x = 0; x < width; ++x, row += 4)
      out[x] = qPremultiply(qRgba(row[0], row[1], row[2], row[3]));
    break;
  }
}

int channelsOf(int colourType)
{
  switch (colourType) {
  case 0: return 1;  // grey
  case 2: return 3;  // RGB
  case 4: return 2;  // grey and alpha
  case 6: return 4;  // RGBA
  default: return 0; // palette, or not a colour type
  }
}

/// The rows of the picture as the inflated stream gives them: each one
/// unfiltered against the one before, then written out or reduced.
class Rows
{
public:
  Rows(QSize size, int channels, QSize target)
      : m_size(size), m_channels(channels), m_stride(qsizetype(size.width()) * channels + 1),
        m_row(size_t(m_stride), 0), m_prior(size_t(m_stride), 0)
  {
    const QImage::Format format =
        channels == 2 || channels == 4 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (target.isValid() && target.width() <= size.width() && target.height() <= size.height() &&
        target != size) {
      m_reduce.emplace(size, target, format);
      m_line.resize(size_t(size.width()));
    } else {
      m_full = QImage(size, format);
    }
  }

  bool ready() const { return m_reduce ? !m_reduce->image().isNull() : !m_full.isNull(); }
  bool complete() const { return m_done == m_size.height() && m_ended; }
  QImage image() const { return m_reduce ? m_reduce->image() : m_full; }

  /// Inflates a piece of the pixel data into rows. False when the stream is
  /// damaged, holds more than the picture or goes on after its end.
  bool feed(ZlibInflater &inflater, const uchar *in, size_t inBytes)
  {
    while (inBytes > 0) {
      if (m_ended)
        return false; // bytes after the end of the stream
      const bool allRows = m_done == m_size.height();
      uchar spare = 0;
      uchar *out = allRows ? &spare : m_row.data() + m_filled;
      size_t room = allRows ? 1 : size_t(m_stride - m_filled);
      const size_t inBefore = inBytes, roomBefore = room;
      const ZlibInflater::Status status = inflater.inflate(in, inBytes, out, room);
      if (status == ZlibInflater::Status::Damaged || (allRows && room == 0))
        return false;
      if (!allRows) {
        m_filled += qsizetype(roomBefore - room);
        if (m_filled == m_stride && !finishRow())
          return false;
      }
      if (status == ZlibInflater::Status::Ended) {
        if (m_done != m_size.height())
          return false; // cut short
        m_ended = true;
      } else if (inBytes == inBefore && room == roomBefore) {
        return false; // no progress
      }
    }
    // The last piece may leave rows in the inflater's window.
    while (!m_ended && m_done < m_size.height()) {
      const uchar *none = nullptr;
      size_t noBytes = 0;
      uchar *out = m_row.data() + m_filled;
      size_t room = size_t(m_stride - m_filled);
      const size_t roomBefore = room;
      const ZlibInflater::Status status = inflater.inflate(none, noBytes, out, room);
      if (status == ZlibInflater::Status::Damaged)
        return false;
      m_filled += qsizetype(roomBefore - room);
      if (m_filled == m_stride && !finishRow())
        return false;
      if (status == ZlibInflater::Status::Ended)
        m_ended = m_done == m_size.height();
      if (room == roomBefore || status == ZlibInflater::Status::Ended)
        break; // wants more input
    }
    return true;
  }

private:
  bool finishRow()
  {
    uchar *pixels = m_row.data() + 1;
    if (!unfilter(m_row[0], pixels, m_prior.data() + 1, m_stride - 1, m_channels))
      return false;
    QRgb *out = m_reduce ? m_line.data() : reinterpret_cast<QRgb *>(m_full.scanLine(m_done));
    toPixels(pixels, out, m_size.width(), m_channels);
    if (m_reduce)
      m_reduce->addRow(out);
    m_row.swap(m_prior);
    m_filled = 0;
    ++m_done;
    return true;
  }

  const QSize m_size;
  const int m_channels;
  const qsizetype m_stride; // a filter byte, then the pixels
  std::vector<uchar> m_row, m_prior;
  qsizetype m_filled = 0;
  int m_done = 0; // rows finished
  bool m_ended = false;
  QImage m_full;
  std::optional<AreaReduce> m_reduce;
  std::vector<QRgb> m_line;
};

} // namespace

std::optional<CommonPng> CommonPng::inspect(QIODevice &file)
{
  const QByteArray head = file.peek(kSignatureBytes + 8 + kHeaderChunkBytes);
  if (!ZlibInflater::available() || head.size() < kSignatureBytes + 8 + kHeaderChunkBytes ||
      !head.startsWith("\x89PNG\r\n\x1a\n") || big32(head.constData() + 8) != kHeaderChunkBytes ||
      QByteArrayView(head).sliced(12, 4) != "IHDR")
    return std::nullopt;
  const char *header = head.constData() + 16;
  const quint32 width = big32(header), height = big32(header + 4);
  const int depth = uchar(header[8]), channels = channelsOf(uchar(header[9]));
  const bool plain = header[10] == 0 && header[11] == 0 && header[12] == 0; // deflate, filters, no interlace
  if (depth != 8 || channels == 0 || !plain || !withinImageLimits(width, height))
    return std::nullopt;
  CommonPng png;
  png.m_width = int(width);
  png.m_height = int(height);
  png.m_channels = channels;
  return png;
}

QImage CommonPng::decode(QIODevice &file, QSize target) const
{
  if (!file.seek(kSignatureBytes))
    return {};
  Rows rows(size(), m_channels, target);
  if (!rows.ready())
    return {};
  ZlibInflater inflater;
  std::vector<uchar> piece(static_cast<size_t>(kPieceBytes));
  bool first = true, pixelsSeen = false, pixelsEnded = false, srgb = false;
  for (;;) {
    uchar header[8];
    if (file.read(reinterpret_cast<char *>(header), 8) != 8)
      return {};
    const quint32 length = big32(header);
    const QByteArrayView type(reinterpret_cast<const char *>(header) + 4, 4);
    if (length > kMaxChunkBytes)
      return {};
    if (type == "IEND")
      break;
    const bool pixels = type == "IDAT";
    if (first != (type == "IHDR") || (pixels && pixelsEnded))
      return {};
    if (!first && !pixels) {
      pixelsEnded = pixelsSeen;
      if (changesThePixels(type) || critical(type) || (type == "sRGB" && pixelsSeen))
        return {};
      if (type != "sRGB") { // not needed: skipped
        const qint64 next = file.pos() + qint64(length) + 4;
        if (next > file.size() || !file.seek(next))
          return {};
        continue;
      }
    }
    // Read, checksummed, and for the pixel data inflated, piece by piece.
    unsigned long crc = crc32Of(0, header + 4, 4);
    for (qint64 left = length; left > 0;) {
      const qint64 bytes = std::min(left, kPieceBytes);
      if (file.read(reinterpret_cast<char *>(piece.data()), bytes) != bytes)
        return {};
      crc = crc32Of(crc, piece.data(), size_t(bytes));
      if (pixels && !rows.feed(inflater, piece.data(), size_t(bytes)))
        return {};
      left -= bytes;
    }
    uchar stored[4];
    if (file.read(reinterpret_cast<char *>(stored), 4) != 4 || big32(stored) != crc)
      return {};
    srgb = srgb || type == "sRGB";
    pixelsSeen = pixelsSeen || pixels;
    first = false;
  }
  if (!rows.complete())
    return {};
  QImage image = rows.image();
  if (srgb)
    image.setColorSpace(QColorSpace::SRgb);
  return image;
}
