// The decode function on untrusted files: only the accepted raster formats,
// recognised by content; a declared size over the bound refused before
// anything is allocated; scaled decodes.

#include "support/isolated_test_main.h"

#include "services/decode/image_decode.h"
#include "services/decode/image_limits.h"

#include <QBuffer>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Builds image files byte by byte or with Qt's own writers, decodes them and compares the result
// with what the row expects. The helpers produce complete files in memory, some with a header
// patched to claim another size; writeFixture puts them on disk, because decodeImageFile takes a
// path. A null image is how a refusal shows, and fullSize carries the stored dimensions even when
// the picture comes out smaller. initTestCase has to run before the first decode, since it raises
// the allocation limit the large picture needs. DecodeSize is declared a metatype so that it can
// be a column of the data tables.
Q_DECLARE_METATYPE(DecodeSize)

namespace {

// The progressive flag matters for JPEG, where it decides whether the frame header is SOF2 or
// SOF0; jpegClaiming relies on that to find the marker it patches.
QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
  return bytes;
}

QImage solid(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return image;
}

// Overwrites in place, high byte first, so at and at + 1 must already exist: 30000 is 0x7530 and
// becomes 75 30.
void putBig16(QByteArray &bytes, qsizetype at, quint16 value)
{
  bytes[at] = char(value >> 8);
  bytes[at + 1] = char(value);
}

// The shifts run 24, 16, 8, 0, so 70000 (0x00011170) is stored as 00 01 11 70.
void putBig32(QByteArray &bytes, qsizetype at, quint32 value)
{
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = char(value >> (24 - 8 * i));
}

// Stores the low count bytes and drops the rest. WebP has three-byte fields: 16382 (0x3FFE) with
// count 3 becomes FE 3F 00.
void putLittle(QByteArray &bytes, qsizetype at, quint32 value, int count)
{
  for (int i = 0; i < count; ++i)
    bytes[at + i] = char(value >> (8 * i));
}

// The CRC-32 that PNG chunks carry, worked bit by bit: it starts from all ones and is inverted at
// the end.
quint32 crc32(QByteArrayView bytes)
{
  quint32 crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= uchar(c);
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied exactly when a one is shifted out.
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

/// A tiny real JPEG whose frame header (SOF0 or SOF2) claims another size.
QByteArray jpegClaiming(int width, int height, bool progressive)
{
  QByteArray jpeg = encoded(solid(16, 16), "jpeg", progressive);
  const QByteArray sof = progressive ? QByteArray("\xFF\xC2", 2) : QByteArray("\xFF\xC0", 2);
  const qsizetype at = jpeg.indexOf(sof);
  Q_ASSERT(at > 0);
  // After the two marker bytes come a two-byte length and one byte of precision, so the height
  // sits at +5 and the width at +7, height first. Both are 16-bit, hence 65535 as the largest side
  // a row can claim.
  putBig16(jpeg, at + 5, quint16(height));
  putBig16(jpeg, at + 7, quint16(width));
  return jpeg;
}

/// A tiny real PNG whose IHDR claims another size (checksum kept valid).
QByteArray pngClaiming(quint32 width, quint32 height)
{
  QByteArray png = encoded(solid(4, 4), "png");
  putBig32(png, 16, width);
  putBig32(png, 20, height);
  // IHDR's type starts at byte 12, after the 8-byte signature and the chunk length. The checksum
  // covers the 4 type bytes and 13 data bytes, 17 in all, and is stored at 29. It must be computed
  // after both sizes are written, or the file would be refused for a bad checksum instead of its
  // size.
  putBig32(png, 29, crc32(QByteArrayView(png).sliced(12, 17)));
  return png;
}

// The 14-byte file header and the 4-byte size of the info header put the width at 18 and the
// height at 22, little-endian. No checksum covers them.
QByteArray bmpClaiming(qint32 width, qint32 height)
{
  QByteArray bmp = encoded(solid(4, 4), "bmp");
  putLittle(bmp, 18, quint32(width), 4);
  putLittle(bmp, 22, quint32(height), 4);
  return bmp;
}

QByteArray riffChunk(const QByteArray &fourcc, const QByteArray &payload)
{
  QByteArray chunk = fourcc;
  QByteArray size(4, '\0');
  putLittle(size, 0, quint32(payload.size()), 4);
  chunk += size + payload;
  // RIFF chunks start on even offsets. The padding byte is not counted in the size field written
  // above, so a payload of 5 bytes says 5 and takes 6.
  if (payload.size() % 2)
    chunk += '\0';
  return chunk;
}

/// An animated WebP of one 1 x 1 frame on a canvas of the given size
/// (VP8X + ANIM + ANMF, the frame's bitstream taken from a real still WebP).
QByteArray animatedWebp(quint32 canvasWidth, quint32 canvasHeight)
{
  const QByteArray still = encoded(solid(1, 1), "webp");
  // Skips the 12 bytes of RIFF, size and WEBP. What is left already has its own chunk header and
  // padding, so it is appended to the frame as it stands.
  const QByteArray frameChunk = still.mid(12); // the VP8 or VP8L chunk
  QByteArray vp8x(10, '\0');
  vp8x[0] = char(0x02 | 0x10); // animation, alpha
  // The canvas is stored as size minus one in 24 bits, so neither side may be 0 here: 3 x 2 is
  // written as 2 and 1.
  putLittle(vp8x, 4, canvasWidth - 1, 3);
  putLittle(vp8x, 7, canvasHeight - 1, 3);
  QByteArray anim(6, '\0');
  // The frame's width and height are also stored minus one, so the zeros left in those fields mean
  // 1 x 1.
  QByteArray anmf(16, '\0'); // at 0,0; 1 x 1; duration 100 ms
  putLittle(anmf, 12, 100, 3);
  anmf += frameChunk;
  const QByteArray body =
      "WEBP" + riffChunk("VP8X", vp8x) + riffChunk("ANIM", anim) + riffChunk("ANMF", anmf);
  QByteArray riff = "RIFF" + QByteArray(4, '\0') + body;
  // The RIFF size counts what follows the field itself, the WEBP tag included, which is why the
  // tag is part of body.
  putLittle(riff, 4, quint32(body.size()), 4);
  return riff;
}

// The path depends on the name alone, so rows using the same name share one file path. The name's
// suffix need not match the bytes.
QString writeFixture(const QString &name, const QByteArray &bytes)
{
  const QString path = testenv::root() + "/fixtures/" + name;
  testenv::writeFile(path, bytes);
  return path;
}

} // namespace

// QtTest runs initTestCase first, then the slots in order, calling a test once per row of its
// _data function. A failed QVERIFY or QCOMPARE returns from the running function at once, so
// cleanup has to come before the check.
class TestImageDecode : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // As the program's start-up does, before any decode.
  void initTestCase() { raiseImageAllocationLimit(); }

  void formatsByContent_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("expected"); // invalid: refused

    // Formats Qt would decode by content, which the program does not accept.
    QTest::newRow("svg named png")
        << "drawing.png"
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                      "<rect width=\"4\" height=\"4\"/></svg>")
        << QSize();
    QTest::newRow("xpm named png")
        << "pixmap.png"
        << QByteArray("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #FF0000\", \"a\"};\n") << QSize();
    QTest::newRow("pbm named png") << "bitmap.png" << QByteArray("P1\n2 2\n1 0\n0 1\n") << QSize();
    QTest::newRow("pgm named png") << "graymap.png" << QByteArray("P5\n2 2\n255\n\x10\x20\x30\x40")
                                   << QSize();
    // The explicit length is needed because the data holds zero bytes, at which a plain string
    // literal would be cut off. The GIF row below does the same.
    QTest::newRow("tga named png") << "targa.png"
                                   << QByteArray("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\xFF\0\0", 21)
                                   << QSize();

    // The accepted formats, whatever their name.
    QTest::newRow("png") << "plain.png" << encoded(solid(5, 3), "png") << QSize(5, 3);
    QTest::newRow("jpeg") << "photo.jpg" << encoded(solid(6, 4), "jpeg") << QSize(6, 4);
    QTest::newRow("jpeg named webp") << "rotated.webp" << encoded(solid(6, 4), "jpeg") << QSize(6, 4);
    QTest::newRow("webp") << "still.webp" << encoded(solid(7, 2), "webp") << QSize(7, 2);
    // The frame is 1 x 1 but the expected size is the canvas. As this small one opens, the huge
    // canvases in declaredSizeOverTheBound are refused for their size, not for the way the file is
    // built.
    QTest::newRow("animated webp, small canvas") << "anim.webp" << animatedWebp(3, 2) << QSize(3, 2);
    QTest::newRow("bmp") << "old.bmp" << encoded(solid(3, 3), "bmp") << QSize(3, 3);
    QTest::newRow("gif") << "dot.gif"
                         << QByteArray("GIF89a\x01\0\x01\0\x80\0\0\xFF\xFF\xFF\0\0\0!\xF9\x04\x01\0\0\0\0"
                                       ",\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;",
                                       43)
                         << QSize(1, 1);
    QTest::newRow("ico") << "icon.ico" << encoded(solid(16, 16), "ico") << QSize(16, 16);
    QTest::newRow("png named jpg") << "mislabelled.jpg" << encoded(solid(5, 3), "png") << QSize(5, 3);
  }

  void formatsByContent()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, expected);
    const DecodedImage decoded = decodeImageFile(writeFixture(name, bytes), DecodeSize::full());
    if (!expected.isValid()) {
      QVERIFY(decoded.image.isNull());
      // A refused file must not report a size either.
      QVERIFY(!decoded.fullSize.isValid());
      return;
    }
    QCOMPARE(decoded.image.size(), expected);
    QCOMPARE(decoded.fullSize, expected);
  }

  // An SVG that references a FIFO would block its decoding thread for ever.
  void svgReferencingFifoDoesNotBlock()
  {
    const QString fifo = testenv::root() + "/fixtures/never-written";
    QDir().mkpath(testenv::root() + "/fixtures");
    // mkfifo fails if the path exists, so the two tests that make a FIFO use different names, and
    // the folder is created first.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString svg = writeFixture(
        "trap.png", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                    "width=\"4\" height=\"4\"><image width=\"4\" height=\"4\" xlink:href=\"file://" +
                        fifo.toUtf8() + "\"/></svg>");
    // Runs on another thread so that the test can give up waiting after 5 seconds.
    QFuture<DecodedImage> decoded =
        QtConcurrent::run([svg] { return decodeImageFile(svg, DecodeSize::full()); });
    const bool done = QTest::qWaitFor([&] { return decoded.isFinished(); }, 5000);
    if (!done) { // free the blocked thread before failing
      // Opening the write end releases a reader blocked in open, and closing it gives that reader
      // end of file. With O_NONBLOCK the open fails instead of waiting when there is no reader.
      const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
        ::close(fd);
      decoded.waitForFinished();
    }
    // Comes before result(), which would otherwise wait for the decode.
    QVERIFY(done);
    QVERIFY(decoded.result().image.isNull());
  }

  // A FIFO, a folder and a missing path must all give a null image. The decodes run on the test's
  // own thread, so waiting for a writer to the FIFO would stall the test here.
  void specialFilesFailAtOnce()
  {
    const QString fifo = testenv::root() + "/fixtures/pipe.png";
    QDir().mkpath(testenv::root() + "/fixtures");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(decodeImageFile(fifo, DecodeSize::full()).image.isNull());
    QVERIFY(decodeImageFile(testenv::root() + "/fixtures", DecodeSize::full()).image.isNull());
    QVERIFY(decodeImageFile(testenv::root() + "/fixtures/missing.png", DecodeSize::full()).image.isNull());
  }

  void declaredSizeOverTheBound_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("width"); // a decode to this width (0: full)

    // 2.4 KB files that asked libjpeg for gigabytes of coefficient buffers.
    QTest::newRow("progressive jpeg 30000 x 30000, full") << jpegClaiming(30000, 30000, true) << 0;
    // The bound applies to the declared size, not the requested one: a 160-pixel result is small,
    // yet the file must still be refused.
    QTest::newRow("progressive jpeg 30000 x 30000, scaled") << jpegClaiming(30000, 30000, true) << 160;
    QTest::newRow("progressive jpeg 40000 x 40000, scaled") << jpegClaiming(40000, 40000, true) << 160;
    QTest::newRow("baseline jpeg 30000 x 30000, scaled") << jpegClaiming(30000, 30000, false) << 160;
    QTest::newRow("baseline jpeg 65535 x 65535") << jpegClaiming(65535, 65535, false) << 0;
    // Qt composes an animated WebP on a canvas of its declared size.
    QTest::newRow("animated webp canvas 16383 x 16383") << animatedWebp(16383, 16383) << 0;
    // The product, 4294934528, does not fit a signed 32-bit integer and would wrap to -32768, so a
    // pixel count in 32 bits could pass for a small one.
    QTest::newRow("animated webp canvas 16777088 x 256") << animatedWebp(16777088, 256) << 160;
    // Just 700000 pixels, so the limit on the side alone has to refuse it.
    QTest::newRow("png side over 65535") << pngClaiming(70000, 10) << 0;
    // 16385 x 16384 is 268451840 pixels, one column of 16384 more than 2^28.
    QTest::newRow("png 2^28 + 1 pixels") << pngClaiming(16385, 16384) << 0;
    QTest::newRow("bmp 50000 x 50000") << bmpClaiming(50000, 50000) << 0;
  }

  void declaredSizeOverTheBound()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(int, width);
    // The row's tag goes into the name, so the rows do not share a file.
    const QString path =
        writeFixture(QStringLiteral("huge-%1.img").arg(QTest::currentDataTag()).replace(' ', '-'), bytes);
    QElapsedTimer timer;
    timer.start();
    const DecodedImage decoded = decodeImageFile(path, DecodeSize::toWidth(width));
    const qint64 elapsed = timer.elapsed();
    QVERIFY(decoded.image.isNull());
    // A null image would also come from a decoder that allocated the buffers and then failed; the
    // short time is what tells an early refusal from that.
    QVERIFY2(elapsed < 500, qPrintable(QStringLiteral("refused after %1 ms").arg(elapsed)));
  }

  // 200 megapixels are under the bound and open (a 1-bit PNG keeps it cheap).
  void twoHundredMegapixelsOpen()
  {
    QVERIFY(withinImageLimits(20000, 10000));
    // At one bit per pixel a row takes 2500 bytes and the whole source about 25 MB. It is released
    // before the decode, so both are not held at once.
    QImage image(20000, 10000, QImage::Format_Mono);
    image.fill(1);
    const QString path = testenv::root() + "/fixtures/200mp.png";
    QDir().mkpath(testenv::root() + "/fixtures");
    QVERIFY(image.save(path, "PNG"));
    image = {};
    const DecodedImage full = decodeImageFile(path, DecodeSize::full());
    QCOMPARE(full.image.size(), QSize(20000, 10000));
    QCOMPARE(full.fullSize, QSize(20000, 10000));
  }

  void scaled_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DecodeSize>("size");
    QTest::addColumn<QSize>("picture");

    const QByteArray png = encoded(solid(200, 100), "png");
    const QByteArray jpeg = encoded(solid(400, 200), "jpeg");
    QTest::newRow("width: scaled down") << png << DecodeSize::toWidth(160) << QSize(160, 80);
    QTest::newRow("width: never enlarged") << png << DecodeSize::toWidth(400) << QSize(200, 100);
    // The tighter side decides: 100/200 is 0.5 and 20/100 is 0.2, so 200 x 100 becomes 40 x 20.
    QTest::newRow("box: fitted by height") << png << DecodeSize::withinBox(QSize(100, 20)) << QSize(40, 20);
    QTest::newRow("box: never enlarged")
        << png << DecodeSize::withinBox(QSize(1000, 1000)) << QSize(200, 100);
    // 50/400 is 1/8, a reduction libjpeg can make while decoding.
    QTest::newRow("box: jpeg scaled in the decoder")
        << jpeg << DecodeSize::withinBox(QSize(50, 50)) << QSize(50, 25);
  }

  void scaled()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(DecodeSize, size);
    QFETCH(QSize, picture);
    const QString path = writeFixture("scaled.img", bytes);
    // Qt reads the same bytes at full size, giving an independent value for fullSize, which must
    // not follow the scaling.
    const QSize stored = QImage::fromData(bytes).size();
    const DecodedImage decoded = decodeImageFile(path, size);
    QCOMPARE(decoded.image.size(), picture);
    QCOMPARE(decoded.fullSize, stored);
  }

  // A one-bit palette picture (what ImageMagick writes for a plain colour)
  // comes out in 32 bits with its colour, at full size and as a thumbnail: a
  // one-bit image painted as a brush would show as a black-and-white stipple.
  void paletteOneBitPictureComesOutIn32Bits_data()
  {
    QTest::addColumn<DecodeSize>("size");
    QTest::newRow("full") << DecodeSize::full();
    QTest::newRow("thumbnail") << DecodeSize::toWidth(160);
  }
  void paletteOneBitPictureComesOutIn32Bits()
  {
    QFETCH(DecodeSize, size);
    QImage mono(640, 480, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 128, 128), qRgb(255, 255, 255)});
    // For a one-bit image the fill value is a colour table index, so 0 selects the teal entry.
    mono.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && mono.save(&buffer, "png"));
    const DecodedImage decoded = decodeImageFile(writeFixture("teal.png", bytes), size);
    QVERIFY(!decoded.image.isNull());
    QVERIFY(decoded.image.depth() == 32);
    // The thumbnail is 160 x 120, so the point lies inside both sizes, and with one flat colour
    // and a lossless format the value can be compared exactly.
    QCOMPARE(decoded.image.pixel(3, 3), qRgb(0, 128, 128));
  }

  // A picture with its own profile reaches the screen in sRGB; one without
  // a profile, or already in sRGB, keeps its values.
  void embeddedProfileShownInSrgb_data()
  {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("space"); // QColorSpace::NamedColorSpace, 0 for none
    QTest::newRow("png in Display P3") << QByteArray("png") << int(QColorSpace::DisplayP3);
    QTest::newRow("jpeg in Adobe RGB") << QByteArray("jpeg") << int(QColorSpace::AdobeRgb);
    QTest::newRow("png in sRGB") << QByteArray("png") << int(QColorSpace::SRgb);
    QTest::newRow("png without a profile") << QByteArray("png") << 0;
  }
  void embeddedProfileShownInSrgb()
  {
    QFETCH(QByteArray, format);
    QFETCH(int, space);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(QColor(60, 170, 90));
    if (space != 0)
      picture.setColorSpace(QColorSpace(QColorSpace::NamedColorSpace(space)));
    const QByteArray bytes = encoded(picture, format);
    // The expected colour starts from the encoded bytes, not from picture, because JPEG may alter
    // the values slightly.
    const QImage stored = QImage::fromData(bytes);
    QImage expected = stored;
    if (space != 0)
      expected.convertToColorSpace(QColorSpace::SRgb);
    const DecodedImage decoded =
        decodeImageFile(writeFixture("profile." + format, bytes), DecodeSize::full());
    QCOMPARE(decoded.image.pixel(1, 1), expected.pixel(1, 1));
    // For sRGB or no profile the conversion changes nothing, so requiring a different pixel would
    // fail there.
    if (space != 0 && space != int(QColorSpace::SRgb)) {
      QCOMPARE(decoded.image.colorSpace(), QColorSpace(QColorSpace::SRgb));
      QVERIFY(decoded.image.pixel(1, 1) != stored.pixel(1, 1)); // the profile mattered
    }
  }
};

QZ_TEST_MAIN(TestImageDecode)
#include "tst_image_decode.moc"
