/*
 * Assembles a TIFF in one growing byte array and builds test DNGs with it. The static helpers turn
 * values into little-endian entries; addBlob and addIfd append data and return its offset, which
 * later entries can refer to. Whatever is pointed at is therefore written first: pixels, then the
 * raw IFD, then the IFD that names it. setFirstIfd comes last and completes the header.
 */
#include "support/dng_writer.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace dngtest {

namespace {

template <typename T>
void put(QByteArray &out, T value)
{
  char bytes[sizeof(T)];
  qToLittleEndian(value, bytes);
  out.append(bytes, sizeof(T));
}

// Bytes one value takes in the file, not one entry. A rational is two 32-bit numbers, hence 8.
int typeSize(TiffBuilder::Type type)
{
  switch (type) {
  case TiffBuilder::Byte:
  case TiffBuilder::Ascii: return 1;
  case TiffBuilder::Short: return 2;
  case TiffBuilder::Long: return 4;
  case TiffBuilder::Rational:
  case TiffBuilder::SRational: return 8;
  }
  return 1;
}

} // namespace

TiffBuilder::Entry TiffBuilder::shorts(quint16 tag, const QList<quint16> &values)
{
  QByteArray v;
  for (quint16 x : values)
    put(v, x);
  return {tag, Short, quint32(values.size()), v};
}

TiffBuilder::Entry TiffBuilder::longs(quint16 tag, const QList<quint32> &values)
{
  QByteArray v;
  for (quint32 x : values)
    put(v, x);
  return {tag, Long, quint32(values.size()), v};
}

TiffBuilder::Entry TiffBuilder::bytes(quint16 tag, const QList<quint8> &values)
{
  QByteArray v;
  for (quint8 x : values)
    v.append(char(x));
  return {tag, Byte, quint32(values.size()), v};
}

TiffBuilder::Entry TiffBuilder::ascii(quint16 tag, const QByteArray &text)
{
  QByteArray v = text;
  // The closing NUL is part of a TIFF string and of its count: "QZTest" is stored with count 7.
  v.append('\0');
  return {tag, Ascii, quint32(v.size()), v};
}

TiffBuilder::Entry TiffBuilder::srationals(quint16 tag, const QList<double> &values)
{
  QByteArray v;
  for (double x : values) {
    // Four decimals survive: -1.5372 is stored as -15372 over 10000. The count below is of
    // fractions, not of the two integers in each.
    put(v, qint32(std::lround(x * 10000)));
    put(v, qint32(10000));
  }
  return {tag, SRational, quint32(values.size()), v};
}

TiffBuilder::Entry TiffBuilder::rationals(quint16 tag, const QList<double> &values)
{
  QByteArray v;
  for (double x : values) {
    // The numerator is unsigned here, so values must not be negative; 0.5 becomes 5000 over 10000.
    put(v, quint32(std::lround(x * 10000)));
    put(v, quint32(10000));
  }
  return {tag, Rational, quint32(values.size()), v};
}

TiffBuilder::TiffBuilder()
{
  // The explicit length keeps the NUL, at which a plain string conversion would stop. "II" means
  // little-endian and "*" is 42, the TIFF magic number.
  m_data = QByteArray("II*\0", 4);
  put(m_data, quint32(0)); // first IFD, set later
}

void TiffBuilder::align()
{
  // TIFF wants IFDs and out-of-line values at even offsets, so an odd length gets one padding
  // byte.
  if (m_data.size() % 2)
    m_data.append('\0');
}

quint32 TiffBuilder::addBlob(const QByteArray &blob)
{
  align();
  const quint32 offset = quint32(m_data.size());
  m_data.append(blob);
  return offset;
}

quint32 TiffBuilder::addIfd(QList<Entry> entries)
{
  // TIFF requires entries in ascending tag order. Sorting this copy lets callers append them in
  // any order.
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
  align();
  const quint32 offset = quint32(m_data.size());
  // Where out-of-line values begin: after the 2-byte count, 12 bytes per entry and the 4-byte
  // next-IFD link. Two entries at offset 8 give 8 + 2 + 24 + 4 = 38.
  quint32 extra = offset + 2 + 12 * quint32(entries.size()) + 4;
  QByteArray table;
  QByteArray values;
  put(table, quint16(entries.size()));
  for (const Entry &e : entries) {
    put(table, e.tag);
    put(table, quint16(e.type));
    put(table, e.count);
    const int size = int(e.count) * typeSize(e.type);
    // A value of up to 4 bytes sits in the entry itself, padded with zeros on the right; a longer
    // one is replaced by its offset. One short stays inline, while three shorts take 6 bytes and
    // move out.
    if (size <= 4) {
      QByteArray inlineValue = e.value.left(4);
      inlineValue.append(QByteArray(4 - inlineValue.size(), '\0'));
      table.append(inlineValue);
    } else {
      put(table, extra + quint32(values.size()));
      values.append(e.value);
      // Keeps the next value's offset even, since the table itself starts at an even offset and
      // has an even length.
      if (values.size() % 2)
        values.append('\0');
    }
  }
  put(table, quint32(0)); // no next IFD
  m_data.append(table);
  m_data.append(values);
  return offset;
}

void TiffBuilder::setFirstIfd(quint32 offset)
{
  // Overwrites the four placeholder bytes the constructor left after the magic number.
  qToLittleEndian(offset, m_data.data() + 4);
}

QByteArray makeLinearDng(const QImage &picture, const DngOptions &options)
{
  // Gives three bytes per pixel in the order red, green, blue, which the index 3 * x + c below
  // relies on.
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  const int samples = options.mosaic ? 1 : 3;
  QByteArray pixels;
  pixels.reserve(rgb.width() * rgb.height() * 2 * samples);
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar *line = rgb.constScanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        // RGGB: red at even row and column, blue at odd row and column.
        const int filter = (y % 2) + (x % 2); // 0 red, 1 green, 2 blue
        // A mosaic keeps one sample per pixel: at row 0, column 1 the filter is 1, so only green
        // is written.
        if (options.mosaic && c != filter)
          continue;
        // Linear light as the sensor saw it, kept below the white level.
        const double linear = std::pow(line[3 * x + c] / 255.0, 2.2) * options.neutral[c];
        // A full channel with neutral 1.0 is stored as 50000, with 0.5 as 25000. A neutral above
        // about 1.31 would no longer fit 16 bits.
        put(pixels, quint16(std::lround(linear * 50000)));
      }
    }
  }
  // Changes only the size written in the tags; the pixel data and its byte count still follow the
  // picture.
  const QSize size = options.declaredSize.isValid() ? options.declaredSize : rgb.size();

  TiffBuilder tiff;
  const quint32 rawOffset = tiff.addBlob(pixels);
  // The pixels form a single uncompressed strip, so the rows per strip equal the full height.
  QList<TiffBuilder::Entry> raw = {
      TiffBuilder::longs(254, {0}),
      TiffBuilder::longs(256, {quint32(size.width())}),
      TiffBuilder::longs(257, {quint32(size.height())}),
      TiffBuilder::shorts(259, {1}),
      TiffBuilder::longs(273, {rawOffset}),
      TiffBuilder::longs(278, {quint32(size.height())}),
      TiffBuilder::longs(279, {quint32(pixels.size())}),
      TiffBuilder::shorts(284, {1}),
  };
  if (options.mosaic) {
    raw.append({
        TiffBuilder::shorts(258, {16}),
        TiffBuilder::shorts(262, {32803}), // colour filter array
        TiffBuilder::shorts(277, {1}),
        TiffBuilder::shorts(33421, {2, 2}),     // CFARepeatPatternDim
        TiffBuilder::bytes(33422, {0, 1, 1, 2}), // CFAPattern: R G / G B
        TiffBuilder::bytes(50710, {0, 1, 2}),   // CFAPlaneColor
        TiffBuilder::shorts(50711, {1}),        // CFALayout: rectangular
        TiffBuilder::shorts(50717, {65535}),    // WhiteLevel
    });
  } else {
    raw.append({
        TiffBuilder::shorts(258, {16, 16, 16}),
        TiffBuilder::shorts(262, {34892}), // LinearRaw
        TiffBuilder::shorts(277, {3}),
        TiffBuilder::shorts(50717, {65535, 65535, 65535}),
    });
  }
  // Camera space = linear sRGB: the colour matrix is XYZ (D65) to linear sRGB.
  const QList<TiffBuilder::Entry> dngTags = {
      TiffBuilder::ascii(271, "QZTest"),
      TiffBuilder::ascii(272, "Linear"),
      TiffBuilder::shorts(274, {quint16(options.orientation)}),
      TiffBuilder::bytes(50706, {1, 4, 0, 0}),
      TiffBuilder::bytes(50707, {1, 1, 0, 0}),
      TiffBuilder::ascii(50708, "QZTest Linear"),
      TiffBuilder::srationals(50721, {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570}),
      TiffBuilder::rationals(50728, {options.neutral[0], options.neutral[1], options.neutral[2]}), // AsShotNeutral
      TiffBuilder::shorts(50778, {21}),               // D65
  };

  if (options.previewJpeg.isEmpty()) {
    // The camera tags go into whichever IFD comes first: the raw's own here, the preview's below.
    raw.append(dngTags);
    tiff.setFirstIfd(tiff.addIfd(raw));
    return tiff.data();
  }
  // The raw IFD is written before the preview's, whose SubIFDs entry needs this offset.
  const quint32 rawIfd = tiff.addIfd(raw);
  const quint32 jpegOffset = tiff.addBlob(options.previewJpeg);
  QList<TiffBuilder::Entry> preview = {
      TiffBuilder::longs(254, {1}),
      TiffBuilder::longs(256, {quint32(options.previewSize.width())}),
      TiffBuilder::longs(257, {quint32(options.previewSize.height())}),
      TiffBuilder::shorts(258, {8, 8, 8}),
      TiffBuilder::shorts(259, {7}), // JPEG
      TiffBuilder::shorts(262, {6}), // YCbCr
      TiffBuilder::longs(273, {jpegOffset}),
      TiffBuilder::shorts(277, {3}),
      TiffBuilder::longs(278, {quint32(options.previewSize.height())}),
      TiffBuilder::longs(279, {quint32(options.previewJpeg.size())}),
      TiffBuilder::longs(330, {rawIfd}), // SubIFDs
  };
  preview.append(dngTags);
  tiff.setFirstIfd(tiff.addIfd(preview));
  return tiff.data();
}

} // namespace dngtest
