// The JPEG road against Qt's reader, which it stands in for: the same
// picture, turned the same way for each Exif orientation, at full size and
// reduced (by libjpeg's scales and an area average) for the screen and the
// thumbnails; the files it leaves to Qt (damaged headers) end as Qt ends them.

#include "support/isolated_test_main.h"

#include "services/decode/image_decode.h"
#include "services/decode/image_limits.h"
#include "services/decode/jpeg_rows.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

Q_DECLARE_METATYPE(DecodeSize)

namespace {

QByteArray encoded(const QImage &image, bool progressive = false, bool grey = false)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(92);
  writer.setProgressiveScanWrite(progressive);
  writer.write(grey ? image.convertToFormat(QImage::Format_Grayscale8) : image);
  return bytes;
}

/// Four flat quarters (red, green / blue, white): any turn or mirror shows.
QImage quarters(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      line[x] = bottom ? (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255))
                       : (right ? qRgb(0, 200, 0) : qRgb(220, 0, 0));
    }
  }
  return image;
}

/// jpeg with an Exif block giving orientation (big-endian TIFF), right after SOI.
QByteArray withOrientation(const QByteArray &jpeg, int orientation)
{
  QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
  tiff += QByteArray("\0\x01", 2);                 // one entry
  tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, one value
  tiff += char(0);
  tiff += char(orientation);
  tiff += QByteArray(2, '\0');
  tiff += QByteArray(4, '\0'); // no next directory
  const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray segment("\xFF\xE1", 2);
  const int length = int(body.size()) + 2;
  segment += char(length >> 8);
  segment += char(length & 0xFF);
  segment += body;
  return jpeg.left(2) + segment + jpeg.mid(2);
}

QString writeFixture(const QString &name, const QByteArray &bytes)
{
  const QString path = testenv::root() + "/" + name;
  return testenv::writeFile(path, bytes) ? path : QString();
}

/// What Qt's reader gives for the same request, as the decode's other roads do.
QImage qtReads(const QString &path, QSize target)
{
  QImageReader reader(path, "jpeg");
  reader.setAutoTransform(true);
  if (target.isValid()) {
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    reader.setScaledSize(turned ? target.transposed() : target);
  }
  return reader.read().convertToFormat(QImage::Format_RGB32);
}

/// The mean difference of two pictures of one size, in levels of a channel.
double meanDifference(const QImage &a, const QImage &b)
{
  qint64 sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      sum += std::abs(qRed(la[x]) - qRed(lb[x])) + std::abs(qGreen(la[x]) - qGreen(lb[x])) +
             std::abs(qBlue(la[x]) - qBlue(lb[x]));
  }
  return double(sum) / (3.0 * a.width() * a.height());
}

bool near(QRgb a, QRgb b, int tolerance)
{
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class TestJpegRows : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() { raiseImageAllocationLimit(); }

  void turnedAsQtTurnsIt_data()
  {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<DecodeSize>("size");
    QTest::addColumn<QSize>("expected");
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const bool quarter = orientation >= 5;
      const QSize full = quarter ? QSize(120, 200) : QSize(200, 120);
      QTest::addRow("orientation %d, full", orientation) << orientation << DecodeSize::full() << full;
      QTest::addRow("orientation %d, box", orientation)
          << orientation << DecodeSize::withinBox(QSize(50, 50)) << (quarter ? QSize(30, 50) : QSize(50, 30));
      QTest::addRow("orientation %d, width", orientation)
          << orientation << DecodeSize::toWidth(40) << (quarter ? QSize(40, 67) : QSize(40, 24));
    }
  }
  void turnedAsQtTurnsIt()
  {
    QFETCH(int, orientation);
    QFETCH(DecodeSize, size);
    QFETCH(QSize, expected);
    const QString path =
        writeFixture(QStringLiteral("turned-%1.jpg").arg(orientation), withOrientation(encoded(quarters(200, 120)), orientation));
    const DecodedImage decoded = decodeImageFile(path, size);
    QCOMPARE(decoded.image.size(), expected);
    QCOMPARE(decoded.fullSize, orientation >= 5 ? QSize(120, 200) : QSize(200, 120));
    const QImage qt = qtReads(path, size.fit == DecodeSize::Fit::Full ? QSize() : expected);
    QCOMPARE(qt.size(), expected);
    // The middle of each quarter: the same colour, wherever it was turned to.
    for (const QPointF at : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
      const QPoint p(int(at.x() * expected.width()), int(at.y() * expected.height()));
      QVERIFY2(near(decoded.image.pixel(p), qt.pixel(p), 12),
               qPrintable(QStringLiteral("at %1,%2: %3 against Qt's %4")
                              .arg(p.x())
                              .arg(p.y())
                              .arg(decoded.image.pixel(p), 8, 16)
                              .arg(qt.pixel(p), 8, 16)));
    }
  }

  // Kinds of JPEG, and a detailed photograph-like picture: reduced for the
  // screen or a thumbnail, the area average stays within a level or two of
  // Qt's smooth scaling; at full size both are libjpeg's rows, the same.
  void sameAsQtReader_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DecodeSize>("size");
    QTest::addColumn<double>("bound"); // mean difference allowed, in levels
    const QImage detailed = testenv::detailedImage(1203, 807);
    const QByteArray baseline = encoded(detailed);
    const QByteArray progressive = encoded(detailed, true);
    const QByteArray grey = encoded(detailed, false, true);
    const DecodeSize screen = DecodeSize::withinBox(QSize(500, 400)); // libjpeg's half, then reduced
    const DecodeSize thumbnail = DecodeSize::toWidth(160);            // an eighth, then reduced
    QTest::newRow("baseline, full") << baseline << DecodeSize::full() << 0.0;
    QTest::newRow("baseline, screen") << baseline << screen << 2.5;
    QTest::newRow("baseline, thumbnail") << baseline << thumbnail << 2.5;
    QTest::newRow("progressive, full") << progressive << DecodeSize::full() << 0.0;
    QTest::newRow("progressive, screen") << progressive << screen << 2.5;
    QTest::newRow("grey, full") << grey << DecodeSize::full() << 0.0;
    QTest::newRow("grey, thumbnail") << grey << thumbnail << 2.5;
    // Cut short: libjpeg makes the missing rows grey, on either road.
    QTest::newRow("cut short, full") << baseline.left(baseline.size() / 2) << DecodeSize::full() << 0.0;
    QTest::newRow("cut short, screen") << baseline.left(baseline.size() / 2) << screen << 2.5;
  }
  void sameAsQtReader()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(DecodeSize, size);
    QFETCH(double, bound);
    const QString path = writeFixture("kind.jpg", bytes);
    const DecodedImage decoded = decodeImageFile(path, size);
    QVERIFY(!decoded.image.isNull());
    QCOMPARE(decoded.image.format(), QImage::Format_RGB32);
    // The decode took the road.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    std::optional<JpegRows> road = JpegRows::open(file);
    QVERIFY(road.has_value());
    const bool full = size.fit == DecodeSize::Fit::Full;
    const JpegRows::Result rows =
        road->decode(full ? QSize() : decoded.image.size(), QImageIOHandler::TransformationNone, CancelToken());
    QCOMPARE(rows.image, decoded.image);
    const QImage qt = qtReads(path, full ? QSize() : decoded.image.size());
    QCOMPARE(decoded.image.size(), qt.size());
    const double difference = meanDifference(decoded.image, qt);
    qInfo("mean difference from Qt's reader: %.3f levels", difference);
    QVERIFY2(difference <= bound, qPrintable(QString::number(difference)));
  }

  // Files the road does not take, or gives up on, are Qt's to decide: a
  // header libjpeg refuses fails on both roads alike.
  void leftToQtReader()
  {
    QByteArray bytes = encoded(quarters(64, 48));
    const qsizetype sos = bytes.indexOf(QByteArray("\xFF\xDA", 2));
    QVERIFY(sos > 0);
    bytes[sos + 5] = char(0x77); // a component no frame has
    const QString path = writeFixture("damaged.jpg", bytes);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!JpegRows::open(file).has_value());
    const DecodedImage decoded = decodeImageFile(path, DecodeSize::full());
    QCOMPARE(decoded.image.isNull(), qtReads(path, QSize()).isNull());
  }
};

QZ_TEST_MAIN(TestJpegRows)
#include "tst_jpeg_rows.moc"
