// The quick PNG road (services/decode/common_png.h): every kind it takes is
// decoded as Qt decodes it, full size and reduced on the fly by an exact area
// average; every other kind and every damaged file is left to Qt's reader,
// so the program shows what it showed before.

#include "support/isolated_test_main.h"

#include "services/decode/area_reduce.h"
#include "support/area_average.h"
#include "services/decode/common_png.h"
#include "services/decode/image_decode.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDirIterator>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <cmath>

namespace {

// Depends on QZ_SOURCE_DIR being set for the test run. With a wrong root no pictures are found,
// and the count in suitePicturesDecodeLikeQt_data() then fails rather than letting the suite pass
// with no rows.
QString fixtures() { return qEnvironmentVariable("QZ_SOURCE_DIR") + QStringLiteral("/tests/fixtures/png"); }

/// A picture with every channel varying, and alpha when asked.
QImage pattern(QSize size, bool alpha, quint32 seed = 1)
{
  QImage image(size, QImage::Format_ARGB32);
  // A seeded generator gives the same noise on every run, so a failing row can be repeated
  // exactly.
  QRandomGenerator noise(seed);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const int n = int(noise.bounded(24));
      // The channels wrap round at 256: x = 40 with no noise gives 280 & 255 = 24 for red. The
      // jumps make neighbouring pixels differ sharply, so a row or column that is off by one shows
      // up. Alpha, when asked for, also sweeps through its range instead of staying opaque.
      image.setPixel(x, y,
                     qRgba((x * 7 + n) & 255, (y * 5 + n) & 255, (x * y + n) & 255,
                           alpha ? (x * 3 + y + n) & 255 : 255));
    }
  return image;
}

// Builds one PNG chunk: big-endian length, four-letter type, data, CRC. The length counts the data
// alone, while the CRC covers type and data. A chunk without data is therefore 12 bytes long,
// which the test of a missing end chunk relies on.
QByteArray chunk(const char *type, const QByteArray &data)
{
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(quint32(data.size()), out.data());
  const QByteArray body = QByteArray(type, 4) + data;
  out += body;
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(
      quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc.data());
  return out + crc;
}

/// A PNG written here, byte by byte: 8-bit, of the given colour type, each
/// row's filter given (cycling through filters), with extra chunks before
/// the pixel data. rows: the unfiltered bytes of each row.
struct Png
{
  // Written into the header as they stand and not checked against rows, so whoever fills this
  // struct by hand has to keep them in step; of() does so.
  int width = 0, height = 0, colourType = 2;
  QList<QByteArray> rows;
  QByteArray before; // chunks between the header and the pixel data
  // The PNG filters in order: none, Sub, Up, Average, Paeth. The length is given explicitly
  // because the string starts with a zero byte, which would otherwise end it at once.
  QByteArray filters = QByteArray("\x00\x01\x02\x03\x04", 5);

  // At 8 bits a channel this is also the number of bytes a pixel, the distance the filters look
  // back to the left.
  int channels() const { return colourType == 0 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4; }

  // The rows as they go into the compressor: one filter byte, then each byte minus its prediction.
  // A row takes 1 + width * channels() bytes, a figure the tests use to find the filter byte of a
  // given row.
  QByteArray filtered() const
  {
    const int bpp = channels();
    QByteArray out;
    for (int y = 0; y < rows.size(); ++y) {
      // Filters repeat down the picture: with the five default ones row 3 gets Average and row 7
      // gets Up. A picture of five rows or more thus uses each of them.
      const char filter = filters[y % filters.size()];
      const QByteArray &row = rows[y];
      // Predictions use the unfiltered row above, as a decoder has already restored that row by
      // then. Above the first row PNG assumes zeros.
      const QByteArray prior = y ? rows[y - 1] : QByteArray(row.size(), '\0');
      out += filter;
      for (int i = 0; i < row.size(); ++i) {
        // The neighbours to the left (a), above (b) and above left (c), taken at the same channel
        // of the pixel, so bpp bytes back. The first pixel has zeros to its left.
        const int a = i >= bpp ? uchar(row[i - bpp]) : 0, b = uchar(prior[i]),
                  c = i >= bpp ? uchar(prior[i - bpp]) : 0;
        int predicted = 0;
        switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          // Paeth picks the neighbour closest to a + b - c. With a = 10, b = 20, c = 12 that is
          // 18, the distances are 8, 2 and 6, and b is chosen. Ties go to a, then b; a different
          // order would give bytes that a decoder restores wrongly.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
        }
        // The difference wraps at 256: 5 predicted as 10 is stored as 251, and the decoder's
        // addition wraps it back to 5.
        out += char(uchar(row[i]) - predicted);
      }
    }
    return out;
  }

  // Static, so that tests can alter the filtered rows first, compress the result and put the file
  // together by hand.
  static QByteArray deflated(const QByteArray &data)
  {
    return qCompress(data, 6).mid(4);
  } // zlib, no size prefix

  QByteArray header() const
  {
    // Width and height take bytes 0 to 7, the bit depth is at 8 and the colour type at 9. The last
    // three, compression, filter method and interlacing, stay zero, which means deflate, the
    // standard filters and no interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(width), ihdr.data());
    qToBigEndian<quint32>(quint32(height), ihdr.data() + 4);
    ihdr[8] = 8;
    ihdr[9] = char(colourType);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
  }

  /// The file, its deflated pixel data split into IDAT chunks of `split` bytes.
  QByteArray file(int split = 1000) const
  {
    const QByteArray data = deflated(filtered());
    QByteArray out = header() + before;
    // mid() stops at the end of the data, so the last chunk may be shorter: 2500 bytes with a
    // split of 1000 become 1000, 1000 and 500. The split has to be positive, or the loop would not
    // advance.
    for (qsizetype at = 0; at < data.size(); at += split)
      out += chunk("IDAT", data.mid(at, split));
    return out + chunk("IEND", {});
  }

  // Takes a picture apart into rows of the given colour type. Both grey types keep the red channel
  // only, and types without alpha drop it, so the file can differ from the image. Tests therefore
  // compare with Qt's decode of the file, not with the image it was made from.
  static Png of(const QImage &image, int colourType)
  {
    Png png;
    png.width = image.width();
    png.height = image.height();
    png.colourType = colourType;
    for (int y = 0; y < image.height(); ++y) {
      QByteArray row;
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        switch (colourType) {
        case 0: row += char(qRed(p)); break;
        case 4: row += char(qRed(p)), row += char(qAlpha(p)); break;
        case 2: row += char(qRed(p)), row += char(qGreen(p)), row += char(qBlue(p)); break;
        default:
          row += char(qRed(p)), row += char(qGreen(p)), row += char(qBlue(p)), row += char(qAlpha(p));
          break;
        }
      }
      png.rows << row;
    }
    return png;
  }
};

QImage qtDecode(const QByteArray &bytes)
{
  QImage image = QImage::fromData(bytes, "PNG");
  if (image.isNull())
    return image;
  // The two formats the quick road answers in. Converting here lets the pixels be compared as
  // stored, premultiplied where there is alpha.
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                       : QImage::Format_RGB32);
}

// Runs the road as a whole: inspect the file, then decode from the same open buffer. A null image
// means that either step declined, so tests that need to tell the two apart use inspected().
// Leaving out the target asks for the full size.
QImage quick(const QByteArray &bytes, QSize target = {})
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  const std::optional<CommonPng> png = CommonPng::inspect(buffer);
  return png ? png->decode(buffer, target) : QImage();
}

bool inspected(const QByteArray &bytes)
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return CommonPng::inspect(buffer).has_value();
}

using testenv::plainAreaAverage;

/// The largest difference of any channel of any pixel (same size and format).
int largestDifference(const QImage &a, const QImage &b)
{
  // 256 is more than two 8-bit channels can differ by, so a wrong size or format fails both the
  // exact comparisons and those that allow one step.
  if (a.size() != b.size() || a.format() != b.format())
    return 256;
  // Two null images get this far and count as equal, so a caller has to rule that out first, for
  // instance by checking the expected picture.
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      // Reads the stored 32-bit values directly. QImage::pixel() would undo the premultiplication,
      // and its rounding could hide or add differences.
      const QRgb p = reinterpret_cast<const QRgb *>(a.constScanLine(y))[x];
      const QRgb q = reinterpret_cast<const QRgb *>(b.constScanLine(y))[x];
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return largest;
}

} // namespace

// Measures the road against two references: Qt's own PNG reader for full-size pictures, and
// plainAreaAverage() over Qt's decode for reduced ones. Files the road declines are compared
// through decodeImageFile(), which has to end up where Qt does.
class TestCommonPng : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void everyKindIsDecodedAsQtDecodesIt_data()
  {
    QTest::addColumn<int>("colourType");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("split"); // bytes of pixel data a chunk
    QTest::newRow("grey") << 0 << QSize(37, 23) << 1000;
    QTest::newRow("grey and alpha") << 4 << QSize(37, 23) << 1000;
    QTest::newRow("RGB") << 2 << QSize(41, 29) << 1000;
    QTest::newRow("RGBA") << 6 << QSize(41, 29) << 1000;
    QTest::newRow("RGB, one chunk") << 2 << QSize(64, 48) << 1000000;
    // One byte a chunk puts a chunk boundary between any two bytes of the compressed stream, its
    // two-byte header and its closing checksum included.
    QTest::newRow("RGBA, one-byte chunks") << 6 << QSize(9, 7) << 1;
    QTest::newRow("one pixel") << 2 << QSize(1, 1) << 1000;
    QTest::newRow("one row") << 6 << QSize(300, 1) << 1000;
    // Over a million pixels, meant to be large enough for the decoder to use its second thread. If
    // its limit is raised, these sizes have to grow with it, or the rows would pass without
    // testing that path.
    QTest::newRow("RGB, on two threads") << 2 << QSize(1100, 1000) << 8192;
    QTest::newRow("RGBA, on two threads") << 6 << QSize(1000, 1100) << 8192;
  }
  void everyKindIsDecodedAsQtDecodesIt()
  {
    QFETCH(int, colourType);
    QFETCH(QSize, size);
    QFETCH(int, split);
    // Types 4 and 6 carry alpha, types 0 and 2 do not, hence the comparison with 4.
    const QByteArray file = Png::of(pattern(size, colourType >= 4), colourType).file(split);
    // Checked first, so that a file the road declines is reported as such and not as a picture of
    // the wrong size.
    QVERIFY(inspected(file));
    const QImage expected = qtDecode(file);
    QVERIFY(!expected.isNull());
    const QImage decoded = quick(file);
    QCOMPARE(decoded.size(), size);
    QCOMPARE(decoded.format(), expected.format());
    QCOMPARE(largestDifference(decoded, expected), 0);
  }

  void reducedOnTheFlyIsAnExactAreaAverage_data()
  {
    QTest::addColumn<int>("colourType");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("target");
    QTest::newRow("RGB by 2.78") << 2 << QSize(400, 300) << QSize(144, 108);
    QTest::newRow("RGBA by 3") << 6 << QSize(300, 150) << QSize(100, 50);
    QTest::newRow("grey, odd sides") << 0 << QSize(97, 61) << QSize(13, 11);
    // Only the height shrinks here, so each output column has to be exactly one source column
    // while the rows are still averaged.
    QTest::newRow("grey and alpha, one side kept") << 4 << QSize(80, 60) << QSize(80, 17);
    QTest::newRow("to one pixel") << 2 << QSize(33, 21) << QSize(1, 1);
    QTest::newRow("barely smaller") << 6 << QSize(101, 100) << QSize(100, 99);
    QTest::newRow("RGB on two threads") << 2 << QSize(1200, 900) << QSize(250, 187);
    // 300 / 25 and 48 / 4 are both 12, so 144 source pixels go into one output pixel. That tests
    // the sums for range, where the other rows test uneven weights.
    QTest::newRow("RGBA by 12, many pixels an output pixel") << 6 << QSize(300, 48) << QSize(25, 4);
  }
  void reducedOnTheFlyIsAnExactAreaAverage()
  {
    QFETCH(int, colourType);
    QFETCH(QSize, size);
    QFETCH(QSize, target);
    const QByteArray file = Png::of(pattern(size, colourType >= 4, 5), colourType).file();
    const QImage reduced = quick(file, target);
    QCOMPARE(reduced.size(), target);
    // qtDecode() gives premultiplied pixels where there is alpha, so the reference averages those.
    // Averaging plain colours would let fully transparent pixels tint the result.
    const QImage full = qtDecode(file);
    QCOMPARE(reduced.format(), full.format());
    // Integer weights: at most one step off the exact average.
    QVERIFY2(largestDifference(reduced, plainAreaAverage(full, target)) <= 1,
             qPrintable(QString::number(largestDifference(reduced, plainAreaAverage(full, target)))));
  }

  void aFlatAreaStaysExactlyFlat()
  {
    // Neither 1000 / 333 nor 7 / 3 is whole, so output pixels take fractions of source pixels. If
    // the weights of one pixel added up to slightly less or more than the whole, a flat colour
    // could come out a step off; hence an exact comparison with no tolerance.
    AreaReduce reduce(QSize(1000, 7), QSize(333, 3), QImage::Format_RGB32);
    const std::vector<QRgb> row(1000, qRgb(200, 13, 77));
    // Rows go in from the top, one call each, and image() is read only after as many rows as the
    // source size promised.
    for (int y = 0; y < 7; ++y)
      reduce.addRow(row.data());
    QImage expected(333, 3, QImage::Format_RGB32);
    expected.fill(qRgb(200, 13, 77));
    QCOMPARE(reduce.image(), expected);
  }

  void threeByteRowsReduceAsTheirPixels_data()
  {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("target");
    QTest::newRow("by 2.78") << QSize(400, 30) << QSize(144, 11);
    QTest::newRow("odd sides") << QSize(97, 61) << QSize(13, 11);
    QTest::newRow("one side kept") << QSize(80, 60) << QSize(80, 17);
    QTest::newRow("to one pixel") << QSize(33, 21) << QSize(1, 1);
    QTest::newRow("by 1.85") << QSize(300, 20) << QSize(162, 11);
    QTest::newRow("by 12") << QSize(300, 24) << QSize(25, 2);
  }
  void threeByteRowsReduceAsTheirPixels()
  {
    QFETCH(QSize, size);
    QFETCH(QSize, target);
    // Dropping to RGB32 first gives both reducers the same opaque colours; only the layout of the
    // bytes differs.
    const QImage source = pattern(size, false, 9).convertToFormat(QImage::Format_RGB32);
    const QImage bytes = source.convertToFormat(QImage::Format_RGB888);
    AreaReduce fromPixels(size, target, QImage::Format_RGB32), fromBytes(size, target, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
      fromPixels.addRow(reinterpret_cast<const QRgb *>(source.constScanLine(y)));
      // Each row's address is asked for afresh because QImage pads its lines to four bytes: 97
      // pixels are 291 bytes, but the lines lie 292 apart.
      fromBytes.addRgbRow(bytes.constScanLine(y));
    }
    // The two inputs have to agree to the last bit. The check after it compares with the plain
    // average, so the two cannot pass by being wrong in the same way.
    QCOMPARE(fromBytes.image(), fromPixels.image());
    QVERIFY(largestDifference(fromPixels.image(), plainAreaAverage(source, target)) <= 1);
  }

  void theDecodeTakesTheRoadAndReportsTheFullSize()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(Png::of(pattern(QSize(400, 100), false), 2).file());
    // Closing flushes the bytes to disk before the decoder opens the file by its path.
    out.close();
    // 400 x 100 has to shrink to a quarter to fit a box 100 wide, which gives 100 x 25. fullSize
    // still reports the file's own size.
    const DecodedImage decoded = decodeImageFile(path, DecodeSize::withinBox(QSize(100, 100)));
    QCOMPARE(decoded.image.size(), QSize(100, 25));
    QCOMPARE(decoded.fullSize, QSize(400, 100));
    QCOMPARE(decoded.image.format(), QImage::Format_RGB32);
    // Width alone decides here: 160 / 400 is 0.4, so the height becomes 40.
    const DecodedImage thumbnail = decodeImageFile(path, DecodeSize::toWidth(160));
    QCOMPARE(thumbnail.image.size(), QSize(160, 40));
  }

  void otherKindsAreLeftToQt_data()
  {
    QTest::addColumn<QByteArray>("file");
    const Png plain = Png::of(pattern(QSize(20, 10), false), 2);
    const auto withHeaderByte = [&](int at, char value) {
      QByteArray bytes = plain.file();
      // The header's data starts at byte 16, after 8 bytes of signature, 4 of length and 4 of
      // type. So `at` counts from the start of that data, as in Png::header().
      bytes[16 + at] = value;
      // the header's checksum again
      const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData() + 12), 17));
      // The checksum sits at 29, right after the 13 bytes of data, and covers the 17 bytes from
      // the type at 12 onwards. Left as it was, it would make the file damaged as well as of
      // another kind.
      qToBigEndian<quint32>(crc, bytes.data() + 29);
      return bytes;
    };
    // Byte 8 is the bit depth, byte 9 the colour type, where 3 means a palette, and byte 12 the
    // interlace method.
    QTest::newRow("16-bit") << withHeaderByte(8, 16);
    QTest::newRow("palette") << withHeaderByte(9, 3);
    QTest::newRow("interlaced") << withHeaderByte(12, 1);
    QTest::newRow("too wide") << [&] {
      QByteArray bytes = withHeaderByte(0, 0);
      qToBigEndian<quint32>(70000, bytes.data() + 16);
      return bytes;
    }();
  }
  void otherKindsAreLeftToQt()
  {
    QFETCH(QByteArray, file);
    // The header is enough to recognise these kinds, so inspection itself has to decline them,
    // before any pixel is decoded.
    QVERIFY(!inspected(file));
  }

  // Each is left to Qt's reader: the road answers nothing, and the program's
  // decode shows what Qt's reader shows (a picture, or the failure state).
  void damagedOrUnusualFilesAreLeftToQt_data()
  {
    QTest::addColumn<QByteArray>("file");
    Png png = Png::of(pattern(QSize(30, 20), false), 2);
    const QByteArray good = png.file(200);
    // Offset of the first byte of compressed data, just past the type of the first IDAT chunk. The
    // changes below count from here, so they leave the chunk's length and type alone.
    const qsizetype firstData = good.indexOf("IDAT") + 4;

    QByteArray badChecksum = good;
    badChecksum[firstData + 10] = char(badChecksum[firstData + 10] ^ 0x40);
    QTest::newRow("pixel data with a wrong checksum") << badChecksum;
    // With chunks of 200 bytes, the file ends halfway through the first one, short of the length
    // it announced.
    QTest::newRow("cut in the pixel data") << good.left(firstData + 100);
    QTest::newRow("no end chunk") << good.left(good.size() - 12);
    // Decoded on two threads: the one that takes the rows stops too.
    const QByteArray large = Png::of(pattern(QSize(1100, 1000), false), 2).file(8192);
    QTest::newRow("large, cut in the pixel data") << large.left(large.size() / 2);
    QByteArray largeBadChecksum = large;
    // Three quarters of the way in, many rows have been decoded before the damage is met. They
    // must not come back as a partial picture.
    largeBadChecksum[large.size() * 3 / 4] = char(largeBadChecksum[large.size() * 3 / 4] ^ 1);
    QTest::newRow("large, a wrong checksum late") << largeBadChecksum;
    const Png largePng = Png::of(pattern(QSize(1100, 1000), false), 2);
    QByteArray largeRows = largePng.filtered();
    // Each filtered row is 1100 * 3 + 1 = 3301 bytes, so row 999, the last, starts at 3301 * 999.
    // PNG defines filters 0 to 4 only. The rows are compressed after this change, so all checksums
    // are right and only the filter is wrong.
    largeRows[(1100 * 3 + 1) * 999] = 9; // the last row's filter, unfiltered on the second thread
    QTest::newRow("large, an unknown filter")
        << largePng.header() + chunk("IDAT", Png::deflated(largeRows)) + chunk("IEND", {});

    Png gamma = png;
    QByteArray gammaValue(4, '\0');
    // gAMA stores the gamma times 100000, so this is 0.45455, about 1/2.2. Such a file asks for a
    // colour conversion and not just for its bytes.
    qToBigEndian<quint32>(45455, gammaValue.data());
    gamma.before = chunk("gAMA", gammaValue);
    QTest::newRow("gamma") << gamma.file();
    Png colourKey = png;
    // For RGB this chunk names one colour as three 16-bit samples, hence six bytes. Pixels of that
    // colour become transparent, so the picture has alpha although its colour type has none.
    colourKey.before = chunk("tRNS", QByteArray(6, '\0'));
    QTest::newRow("transparent colour") << colourKey.file();
    Png unknownCritical = png;
    // A capital first letter marks a chunk as critical: a reader that does not know it may not
    // skip it and carry on.
    unknownCritical.before = chunk("ABCD", "x");
    QTest::newRow("unknown critical chunk") << unknownCritical.file();

    // Pixel data in two runs with a chunk between them.
    const QByteArray data = Png::deflated(png.filtered());
    // PNG requires the IDAT chunks to follow one another directly. The two halves still join to
    // the complete stream, so a reader that only collected IDAT data would not notice.
    QTest::newRow("pixel data split by another chunk") << png.header() + chunk("IDAT", data.left(50)) +
                                                              chunk("tEXt", "a\0b") +
                                                              chunk("IDAT", data.mid(50)) + chunk("IEND", {});
    // A row is 30 * 3 + 1 = 91 bytes, so the last one lacks 31 of them. The stream itself ends
    // properly with a matching Adler-32, and only counting the bytes shows the loss.
    QTest::newRow("pixel data cut short, stream ended")
        << png.header() + chunk("IDAT", Png::deflated(png.filtered().left(png.filtered().size() - 31))) +
               chunk("IEND", {});
    // 91 zero bytes are exactly one more row, filter byte included, so the excess looks like valid
    // picture data.
    QTest::newRow("more pixel data than the picture")
        << png.header() + chunk("IDAT", Png::deflated(png.filtered() + QByteArray(91, '\0'))) +
               chunk("IEND", {});
    QTest::newRow("bytes after the stream")
        << png.header() + chunk("IDAT", data + QByteArray("junk")) + chunk("IEND", {});
    // The stream's own wrapper: its header and the Adler-32 of the rows.
    QByteArray wrongAdler = data;
    // The last four bytes of a zlib stream are its Adler-32. chunk() computes the CRC over the
    // altered stream, so the chunk checksum is right and only the inner one is wrong.
    wrongAdler[wrongAdler.size() - 1] = char(wrongAdler.at(wrongAdler.size() - 1) ^ 0x10);
    QTest::newRow("rows with a wrong Adler-32")
        << png.header() + chunk("IDAT", wrongAdler) + chunk("IEND", {});
    QTest::newRow("stream without its Adler-32")
        << png.header() + chunk("IDAT", data.left(data.size() - 4)) + chunk("IEND", {});
    const auto withHeader = [&](uchar method, uchar flags) {
      QByteArray stream = data;
      stream[0] = char(method);
      // The two header bytes, read as one big-endian number, must be a multiple of 31. 0x8800
      // leaves 3, so 28 is added and 0x881C results. 0x7820 leaves 0, and the outer remainder
      // turns 31 into 0, so nothing is added. The header is thus declined for what it asks, not
      // for its check bits.
      stream[1] = char(flags + (31 - (method * 256 + flags) % 31) % 31); // valid check bits
      return png.header() + chunk("IDAT", stream) + chunk("IEND", {});
    };
    // Bit 0x20 of the second byte announces a preset dictionary. In the first byte the high half
    // gives the window, where 8 means 64 KiB, and the low half the method, where only 8 is
    // deflate.
    QTest::newRow("stream asking for a preset dictionary") << withHeader(0x78, 0x20);
    QTest::newRow("stream with a window over 32 KiB") << withHeader(0x88, 0x00);
    QTest::newRow("stream of another method") << withHeader(0x77, 0x00);
    QByteArray badCheckBits = data;
    // Flipping the lowest bit changes the number by one, so it can no longer be a multiple of 31.
    badCheckBits[1] = char(badCheckBits.at(1) ^ 0x01);
    QTest::newRow("stream header with wrong check bits")
        << png.header() + chunk("IDAT", badCheckBits) + chunk("IEND", {});
    QByteArray unknownFilter = png.header();
    QByteArray rows = png.filtered();
    // Rows are 91 bytes here, so the fourth starts at 273. This is the small counterpart of the
    // large picture with an unknown filter above.
    rows[(png.width * 3 + 1) * 3] = 7; // the fourth row's filter
    unknownFilter += chunk("IDAT", Png::deflated(rows)) + chunk("IEND", {});
    QTest::newRow("unknown filter") << unknownFilter;
  }
  void damagedOrUnusualFilesAreLeftToQt()
  {
    QFETCH(QByteArray, file);
    // Full size and reduced both have to give nothing, not even the rows that came before the
    // damage.
    QVERIFY(quick(file).isNull());
    QVERIFY(quick(file, QSize(10, 5)).isNull());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.png"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    const DecodedImage decoded = decodeImageFile(path, DecodeSize::full());
    // What Qt's reader makes of the same file, brought to the form the program's decode is
    // compared in: first sRGB if the file names another colour space, then one of the two pixel
    // formats.
    QImageReader reader(path);
    QImage expected;
    if (reader.read(&expected) && !expected.isNull()) {
      if (expected.colorSpace().isValid() && expected.colorSpace() != QColorSpace::SRgb)
        expected.convertToColorSpace(QColorSpace::SRgb);
      expected = expected.convertToFormat(expected.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                     : QImage::Format_RGB32);
      QCOMPARE(decoded.image, expected);
    } else {
      // Where Qt fails too, the program has to show its failure state and not a partly filled
      // picture.
      QVERIFY(decoded.image.isNull());
    }
  }

  // The PNG suites' pictures the road takes (most carry a gamma chunk and
  // are left to Qt): full size as Qt decodes them, reduced as the same area
  // average of what Qt decodes.
  void suitePicturesDecodeLikeQt_data()
  {
    QTest::addColumn<QString>("file");
    QDirIterator files(fixtures(), {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    int taken = 0;
    while (files.hasNext()) {
      const QString file = files.next();
      QFile in(file);
      // Decodes each candidate once just to see whether the road takes it; those it leaves to Qt
      // get no row. As that skips them silently, the count checked after the loop is what notices
      // a road that has begun to decline too much.
      if (file.contains("/reference/") || !in.open(QIODevice::ReadOnly) || quick(in.readAll()).isNull())
        continue;
      QTest::newRow(qPrintable(QDir(fixtures()).relativeFilePath(file))) << file;
      ++taken;
    }
    // testpngs/ holds eight: each 8-bit kind, with and without an sRGB chunk.
    QVERIFY2(taken >= 8, "the PNG test suites are missing, or the road takes too few of them");
  }
  void suitePicturesDecodeLikeQt()
  {
    QFETCH(QString, file);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QImage expected = qtDecode(bytes);
    QVERIFY(!expected.isNull());
    QCOMPARE(largestDifference(quick(bytes), expected), 0);
    // Two thirds gives uneven weights for most sizes: 32 x 32 becomes 21 x 21 after QSize's
    // rounding. expandedTo() keeps both sides at one pixel or more.
    const QSize target = (expected.size() * 2 / 3).expandedTo(QSize(1, 1));
    QCOMPARE(largestDifference(quick(bytes, target), plainAreaAverage(expected, target)) <= 1, true);
  }
};

QZ_TEST_MAIN(TestCommonPng)
#include "tst_common_png.moc"
