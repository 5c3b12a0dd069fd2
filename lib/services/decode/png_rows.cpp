/*
 * Rebuilds 8-bit PNG rows and delivers them as 32-bit pixels. unfilterPngRow must run first, since
 * its result serves both as the pixels for PngRowSink::take and as prior for the next row. The
 * sink fixes its route at construction: rows land in a full-size image, or go to a reducer,
 * through m_line unless they are RGB.
 */
#include "services/decode/png_rows.h"

#include <cstdlib>

namespace {

int paeth(int left, int above, int aboveLeft)
{
  // Distances from left + above - aboveLeft, simplified; ties go to left, then above. For 10, 20
  // and 12 they are 8, 2 and 6, so above wins.
  const int toLeft = std::abs(above - aboveLeft), toAbove = std::abs(left - aboveLeft),
            toAboveLeft = std::abs(left + above - 2 * aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft)
    return left;
  return toAbove <= toAboveLeft ? above : aboveLeft;
}

} // namespace

bool unfilterPngRow(uchar filter, uchar *row, const uchar *prior, qsizetype bytes, int pixelBytes)
{
  switch (filter) {
  case 0: return true;
  case 1:
    // Ascending order matters: row[i - pixelBytes] must already be unfiltered. The first pixel has
    // no left neighbour and stays as it is.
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
    // The sum is an int, so its ninth bit survives the halving: 200 and 100 give 150.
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

void pngRowToPixels(const uchar *row, QRgb *out, int width, int channels)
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

int pngChannelsOf(int colourType)
{
  switch (colourType) {
  case 0: return 1;  // grey
  case 2: return 3;  // RGB
  case 4: return 2;  // grey and alpha
  case 6: return 4;  // RGBA
  default: return 0; // palette, or not a colour type
  }
}

PngRowSink::PngRowSink(QSize size, int channels, QSize target) : m_size(size), m_channels(channels)
{
  const QImage::Format format =
      channels == 2 || channels == 4 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  // A target wider or taller than the source is ignored, and the image keeps its full size.
  if (target.isValid() && target.width() <= size.width() && target.height() <= size.height() &&
      target != size) {
    m_reduce.emplace(size, target, format);
    m_line.resize(size_t(size.width()));
  } else {
    m_full = QImage(size, format);
  }
}

bool PngRowSink::ready() const { return m_reduce ? !m_reduce->image().isNull() : !m_full.isNull(); }

QImage PngRowSink::image() const { return m_reduce ? m_reduce->image() : m_full; }

void PngRowSink::take(const uchar *pixels, int y)
{
  if (m_reduce && m_channels == 3) {
    m_reduce->addRgbRow(pixels); // opaque: no premultiplying to do first
    return;
  }
  // The reducer is not told y, so rows must come in order.
  QRgb *out = m_reduce ? m_line.data() : reinterpret_cast<QRgb *>(m_full.scanLine(y));
  pngRowToPixels(pixels, out, m_size.width(), m_channels);
  if (m_reduce)
    m_reduce->addRow(out);
}
