// Rotations written back into real files: every format the viewer rotates,
// fixtures made here, results read back with the real decoders.

#include "services/rotation/exif_orientation.h"
#include "services/rotation/rotate_error.h"
#include "services/rotation/rotate_on_disk.h"
#include "support/isolated_test_main.h"
#include "support/rotate_anim_fixtures.h"
#include "support/rotate_fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <gif_lib.h>
#include <turbojpeg.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace rotatefixtures;

namespace {

// Each test, and often each row, asks for a folder of its own, so that a listing afterwards shows
// exactly what the rotation left behind.
QString folder(const QString &name)
{
  const QString path = testenv::root() + "/rotate/" + name;
  QDir().mkpath(path);
  return path;
}

// Gives empty bytes when the file can't be opened, so compare the result with known content rather
// than take it as proof that the file exists.
QByteArray readAll(const QString &path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a rotation to its end: empty when it completed, else its error.
QString runRotation(const QString &path, qint64 turns, QThreadPool *pool = QThreadPool::globalInstance())
{
  // The rotation runs on the pool, and waiting for the future throws its stored exception again on
  // this thread. That is how a failure in the worker becomes a string here.
  QFuture<void> future = rotateOnDisk(path, turns, pool);
  try {
    future.waitForFinished();
  } catch (const RotateError &e) {
    // An error without a message still gets some text, because an empty string means success to
    // the callers.
    return e.message().isEmpty() ? QStringLiteral("error") : e.message();
  } catch (...) {
    return QStringLiteral("unexpected exception type");
  }
  return {};
}

// Runs a rotation that must end quickly: fails the test, instead of
// hanging it, when it is still running after `limitMs` (a reader blocked on
// a FIFO is then released by opening its other end).
std::optional<QString> runRotationWithin(const QString &path, int limitMs, qint64 *elapsedMs)
{
  // Gives three outcomes: no value when the time ran out, an empty string on success, and a text
  // on failure. Texts starting with "unexpected" mark exceptions other than RotateError, and
  // callers test for that prefix.
  QElapsedTimer timer;
  timer.start();
  // The pool is local, and its destructor waits for running tasks. A reader still blocked on a
  // FIFO must therefore be released before this function returns, or the return itself would hang.
  QThreadPool pool;
  QFuture<void> future = rotateOnDisk(path, 1, &pool);
  // Polls in steps of 5 ms because waiting on the future has no time limit.
  while (!future.isFinished() && timer.elapsed() < limitMs)
    QThread::msleep(5);
  *elapsedMs = timer.elapsed();
  if (!future.isFinished()) {
    // Opened without waiting, so this call can't block in its turn when no reader is there.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
      ::close(fd);
    return std::nullopt;
  }
  try {
    // The future has already finished, so this only brings out a stored exception.
    future.waitForFinished();
  } catch (const RotateError &e) {
    return e.message().isEmpty() ? QStringLiteral("error") : e.message();
  } catch (const std::exception &e) {
    return QStringLiteral("unexpected exception: ") + e.what();
  }
  return QString();
}

// The peak resident size of this process so far, in MiB.
qint64 peakResidentMiB()
{
  // Linux gives this value in KiB. It is a high-water mark that never falls, so the difference of
  // two calls is the growth of the peak between them, not the memory in use.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Decodes as the viewer shows it, with the orientation tag applied. Undecodable bytes give a null
// image, whose size then fails the comparisons.
QImage displayed(const QByteArray &bytes)
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  return reader.read();
}

// The mask brings a count into 0 to 3: -1 & 3 is 3, which is 270 degrees clockwise. Steps of 90
// degrees move pixels without blending them, so the result can serve as an exact reference.
QImage turned(const QImage &image, int turns)
{
  return image.transformed(QTransform().rotate(90.0 * (turns & 3)));
}

// Hidden files are listed too, so that a temporary file with a leading dot is noticed.
QStringList filesIn(const QString &path) { return QDir(path).entryList(QDir::Files | QDir::Hidden); }

// Frames as Qt's GIF reader composes them (what the viewer animates).
QList<QImage> qtFrames(const QByteArray &bytes, QList<int> *delays = nullptr)
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QList<QImage> frames;
  QImage frame;
  // Stops at the first frame that can't be read, so a damaged file gives the frames before the
  // damage. The limit of 16 ends the loop for a file that would go on delivering frames.
  while (frames.size() < 16 && reader.read(&frame)) {
    // One common format, so that frames from different sources can be compared pixel by pixel.
    frames.append(frame.convertToFormat(QImage::Format_ARGB32));
    if (delays)
      delays->append(reader.nextImageDelay());
  }
  return frames;
}

int imageCount(const QByteArray &bytes)
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).imageCount();
}

// Three frames that differ in area, palette, delay, disposal and transparency, so a rotation that
// mixes up or drops one of these is caught by the frame it belongs to.
GifFile threeFrameGif(bool interlaced = false)
{
  GifFile gif;
  gif.width = 7;
  gif.height = 5;
  gif.globalPalette = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  gif.loopCount = 3;
  gif.comment = "made for a test";
  GifFrame first{QRect(0, 0, 7, 5), {}, {}, 10, DISPOSE_DO_NOT, -1};
  // Indexes follow (x + y) % 3 + 1: the first row runs 1, 2, 3, 1, 2, 3, 1. Index 0 does not occur
  // in this frame.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      first.indexes.append(char(x == 0 && y == 0 ? 1 : (x + y) % 3 + 1)); // corner mark, then stripes
  // Covers 3 x 2 pixels at (1, 1) with a palette of its own, so its indexes 0 and 1 mean other
  // colours than in the global palette.
  GifFrame second{QRect(1, 1, 3, 2),
                  {qRgb(255, 255, 0), qRgb(0, 255, 255)},
                  QByteArray("\0\1\1\0\0\1", 6),
                  25,
                  DISPOSE_BACKGROUND,
                  -1};
  // Ends exactly at the right and bottom border of the screen (4 + 3 = 7, 2 + 3 = 5), where a turn
  // that is off by one leaves the screen. The length is given because the indexes contain zero
  // bytes, which would end a plain string. Index 0 is transparent.
  GifFrame third{QRect(4, 2, 3, 3), {}, QByteArray("\0\3\0\3\0\3\0\2\0", 9), 40, DISPOSE_PREVIOUS, 0};
  first.interlaced = interlaced;
  gif.frames = {first, second, third};
  return gif;
}

// The two outer columns have different alpha, so a turn in the wrong direction shows in the
// transparency as well as in the colours.
QImage alphaPicture()
{
  QImage image = pattern(32, 24).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < 24; ++y) {
    image.setPixel(0, y, qRgba(0, 0, 0, 0));        // a transparent left column
    image.setPixel(31, y, qRgba(200, 30, 30, 128)); // a half-transparent right one
  }
  return image;
}

// An icon file holding one PNG-compressed image per size.
QByteArray iconWithSizes(const QList<int> &sizes)
{
  QByteArray directory, images;
  // The images start after a 6-byte header and one 16-byte entry per size: for two sizes at 6 + 32
  // = 38.
  const int headerSize = 6 + 16 * int(sizes.size());
  for (int size : sizes) {
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    pattern(size, size).save(&png, "png");
    QByteArray entry(16, '\0');
    // A side takes one byte in an icon directory. 256 & 0xFF is 0, which is how the format writes
    // 256.
    entry[0] = char(size & 0xFF);
    entry[1] = char(size & 0xFF);
    qToLittleEndian<quint16>(1, entry.data() + 4);  // planes
    qToLittleEndian<quint16>(32, entry.data() + 6); // bits per pixel
    qToLittleEndian<quint32>(quint32(png.data().size()), entry.data() + 8);
    // The offset counts from the start of the file and uses the images gathered so far, so it must
    // be written before this PNG is appended. With two sizes the first lies at 38, the second at
    // 38 plus the length of the first.
    qToLittleEndian<quint32>(quint32(headerSize + images.size()), entry.data() + 12);
    directory += entry;
    images += png.data();
  }
  QByteArray header(6, '\0');
  // The type, 1 for an icon, sits at byte 2 and the number of entries at byte 4; the first two
  // bytes stay zero.
  qToLittleEndian<quint16>(1, header.data() + 2);
  qToLittleEndian<quint16>(quint16(sizes.size()), header.data() + 4);
  return header + directory + images;
}

// Works on folders only, because of O_DIRECTORY. Returns false when the file system has no such
// flags or the process may not change them, and the caller then skips its test.
bool makeImmutable(const QString &path, bool on)
{
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  int flags = 0;
  // The current flags are read first, so that setting or clearing one bit leaves the others as
  // they were.
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

} // namespace

// Each function ending in _data supplies the rows for the test whose name it extends. Some tests
// change state of the whole process (the image allocation limit, the file-size limit, a signal
// handler, a folder's immutable flag) and must put it back before their first check that can
// return early.
class TestRotateOnDisk : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void pngTurnsCorners_data();
  void pngTurnsCorners();
  void encoderFollowsExtension_data();
  void encoderFollowsExtension();
  void jpegTurnsLosslessly_data();
  void jpegTurnsLosslessly();
  void jpegWithPartialBlocksIsReencoded_data();
  void jpegWithPartialBlocksIsReencoded();
  void exifOrientationIsAppliedOnce_data();
  void exifOrientationIsAppliedOnce();
  void exifOrientationReset_data();
  void exifOrientationReset();
  void gifAnimationKeepsEverything_data();
  void gifAnimationKeepsEverything();
  void webpStillStaysWebp_data();
  void webpStillStaysWebp();
  void webpAnimationKeepsFramesAndTiming();
  void webpMetadataIsKept();
  void undecodableContentFailsAndIsLeftAlone_data();
  void undecodableContentFailsAndIsLeftAlone();
  void hugeDeclaredSizeIsRefusedAtOnce_data();
  void hugeDeclaredSizeIsRefusedAtOnce();
  void damagedAnimationTurnsAsDisplayed_data();
  void damagedAnimationTurnsAsDisplayed();
  void iconLargerThan256KeepsItsSize_data();
  void iconLargerThan256KeepsItsSize();
  void onlyRegularFilesAreRead_data();
  void onlyRegularFilesAreRead();
  void animationThatCannotBeWrittenWholeIsRefused_data();
  void animationThatCannotBeWrittenWholeIsRefused();
  void missingFileFails();
  void pictureOverTheAllocationLimitFails();
  void readOnlyFolderFailsAndKeepsTheOriginal();
  void fullDiskFailsAndKeepsTheOriginal();
  void permissionsAndLinksAreKept();
  void fileChangedMeanwhileIsLeftAsItIs_data();
  void fileChangedMeanwhileIsLeftAsItIs();
};

void TestRotateOnDisk::pngTurnsCorners_data()
{
  QTest::addColumn<qint64>("turns");
  QTest::addColumn<QList<QColor>>("corners"); // top-left, top-right, bottom-right, bottom-left
  // The unturned picture has red top left, green top right, yellow bottom right and blue bottom
  // left.
  const QColor r(Qt::red), g(Qt::green), b(Qt::blue), y(Qt::yellow);
  // Clockwise, the bottom-left corner moves to the top left, so blue comes first and the other
  // three follow around the picture.
  QTest::newRow("+1 clockwise") << qint64(1) << QList<QColor>{b, r, g, y};
  QTest::newRow("-1 counter-clockwise") << qint64(-1) << QList<QColor>{g, y, b, r};
  QTest::newRow("3 = -1") << qint64(3) << QList<QColor>{g, y, b, r};
  QTest::newRow("2 half turn") << qint64(2) << QList<QColor>{y, b, r, g};
  // Five quarter turns are one full turn and one more, hence the same corners as +1.
  QTest::newRow("5 = 1") << qint64(5) << QList<QColor>{b, r, g, y};
  QTest::newRow("0 rewrites unturned") << qint64(0) << QList<QColor>{r, g, y, b};
}

void TestRotateOnDisk::pngTurnsCorners()
{
  QFETCH(qint64, turns);
  QFETCH(QList<QColor>, corners);
  // Wider than high, so that a quarter turn also shows in the size.
  QImage source(6, 4, QImage::Format_RGB32);
  source.fill(Qt::gray);
  source.setPixel(0, 0, qRgb(255, 0, 0));
  source.setPixel(5, 0, qRgb(0, 255, 0));
  source.setPixel(5, 3, qRgb(255, 255, 0));
  source.setPixel(0, 3, qRgb(0, 0, 255));
  const QString path = folder("png") + "/corners.png";
  QVERIFY(source.save(path));

  QCOMPARE(runRotation(path, turns), QString());

  const QByteArray bytes = readAll(path);
  QVERIFY(bytes.startsWith("\x89PNG"));
  const QImage result = displayed(bytes);
  // An odd number of quarter turns swaps the sides. The lowest bit is set for -1 as well.
  QCOMPARE(result.size(), (turns & 1) ? QSize(4, 6) : QSize(6, 4));
  const int w = result.width() - 1, h = result.height() - 1;
  QCOMPARE(QColor(result.pixel(0, 0)), corners[0]);
  QCOMPARE(QColor(result.pixel(w, 0)), corners[1]);
  QCOMPARE(QColor(result.pixel(w, h)), corners[2]);
  QCOMPARE(QColor(result.pixel(0, h)), corners[3]);
}

// The format written follows the file's name, not its content. The magic column holds the first
// bytes expected in the result.
void TestRotateOnDisk::encoderFollowsExtension_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("sourceFormat");
  QTest::addColumn<QByteArray>("magic");
  QTest::addColumn<int>("tolerance"); // mean difference allowed (a tiny picture with hard edges)
  QTest::newRow("png content named .jpg")
      << "png-with-jpg-extension.jpg" << QByteArray("png") << QByteArray("\xFF\xD8\xFF") << 6;
  QTest::newRow("png content named .JPEG")
      << "upper.JPEG" << QByteArray("png") << QByteArray("\xFF\xD8\xFF") << 6;
  QTest::newRow("no extension writes jpeg")
      << "no-extension" << QByteArray("png") << QByteArray("\xFF\xD8\xFF") << 6;
  QTest::newRow("bmp") << "plain.bmp" << QByteArray("bmp") << QByteArray("BM") << 0;
  // Tolerance 0 although the source is a JPEG: it is decoded once for the reference and once for
  // the rotation, and PNG then stores the turned pixels without loss.
  QTest::newRow("jpeg content named .png")
      << "jpeg-with-png-extension.png" << QByteArray("jpeg") << QByteArray("\x89PNG") << 0;
  // The length is needed because the signature starts with zero bytes.
  QTest::newRow("ico") << "small.ico" << QByteArray("ico") << QByteArray("\0\0\1\0", 4) << 0;
  QTest::newRow("png content named .gif") << "png-with-gif-extension.gif" << QByteArray("png")
                                          << QByteArray("GIF8") << 25; // Qt's fixed palette, dithered
  QTest::newRow("png content named .webp is lossless webp")
      << "png-with-webp-extension.webp" << QByteArray("png") << QByteArray("RIFF") << 0;
}

void TestRotateOnDisk::encoderFollowsExtension()
{
  QFETCH(QString, name);
  QFETCH(QByteArray, sourceFormat);
  QFETCH(QByteArray, magic);
  QFETCH(int, tolerance);
  const QString path = folder("by-extension") + "/" + name;
  const QImage picture = pattern(32, 16);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QVERIFY(picture.save(&buffer, sourceFormat.constData()));
  QVERIFY(testenv::writeFile(path, buffer.data()));
  // The reference is decoded from the encoded source and not taken from the drawn pattern, so loss
  // from making the fixture is not blamed on the rotation.
  const QImage before = displayed(buffer.data());

  QCOMPARE(runRotation(path, 1), QString());

  const QByteArray bytes = readAll(path);
  QVERIFY2(bytes.startsWith(magic), bytes.left(8).toHex().constData());
  const QImage after = displayed(bytes);
  QCOMPARE(after.size(), QSize(16, 32));
  QVERIFY2(meanDifference(after, turned(before, 1)) <= tolerance,
           QByteArray::number(meanDifference(after, turned(before, 1))).constData());
}

void TestRotateOnDisk::jpegTurnsLosslessly_data()
{
  // Turns are written here as 1, 2 and 3, where 3 is one turn counter-clockwise.
  QTest::addColumn<int>("turns");
  QTest::addColumn<int>("subsampling");
  QTest::addColumn<QString>("name");
  QTest::newRow("4:2:0 +1 .jpg") << 1 << int(TJSAMP_420) << "photo.jpg";
  QTest::newRow("4:2:0 half .jpeg") << 2 << int(TJSAMP_420) << "photo.jpeg";
  QTest::newRow("4:2:0 -1 .JPG") << 3 << int(TJSAMP_420) << "photo.JPG";
  QTest::newRow("4:4:4 +1") << 1 << int(TJSAMP_444) << "photo.jpg";
  QTest::newRow("grey +1") << 1 << int(TJSAMP_GRAY) << "photo.jpg";
}

void TestRotateOnDisk::jpegTurnsLosslessly()
{
  QFETCH(int, turns);
  QFETCH(int, subsampling);
  QFETCH(QString, name);
  // 64 x 48 holds whole 16 x 16 MCUs: every turn is lossless.
  const QByteArray plain = encodeJpeg(pattern(64, 48), 80, subsampling);
  QVERIFY(!plain.isEmpty());
  // An EXIF block and a comment segment (marker 0xFE) are put in, since a rotation that moves
  // blocks must carry such segments along itself.
  const QByteArray source =
      withSegments(plain, exifSegment(exifTiff(1, "QZ-Camera")) + segment(0xFE, "kept comment"));
  const QString path = folder("jpeg-lossless") + "/" + name;
  QVERIFY(testenv::writeFile(path, source));
  const QImage before = displayed(source);

  QCOMPARE(runRotation(path, turns), QString());

  const QByteArray once = readAll(path);
  QVERIFY(once.startsWith("\xFF\xD8\xFF"));
  const QImage after = displayed(once);
  // A quarter turn makes 48 x 64 out of 64 x 48, which again consists of whole blocks, so turning
  // back is lossless too.
  QCOMPARE(after.size(), (turns & 1) ? QSize(48, 64) : QSize(64, 48));
  // The blocks are moved, not decoded: the picture is the original turned,
  // up to the decoder's rounding, which is not symmetric under a turn (its
  // inverse transform and chroma upsampling round towards one side).
  QVERIFY2(maxDifference(after, turned(before, turns)) <= 2,
           QByteArray::number(maxDifference(after, turned(before, turns))).constData());
  QVERIFY(once.contains("QZ-Camera"));
  QVERIFY(once.contains("kept comment"));
  // 0 means no orientation tag and 1 means upright. Either leaves the turned pixels as they are.
  QVERIFY(jpegOrientation(once) <= 1);

  // Turning back restores the very same decoded pixels: nothing was re-encoded
  // (a second compression at any quality would change them).
  QCOMPARE(runRotation(path, -turns), QString());
  // Exactly 0 here, while a single turn may differ by 2: after the turn back the blocks are in
  // their old places, so the decoder rounds as it did at first. For turns = 3, -3 & 3 is 1, the
  // opposite turn.
  QCOMPARE(maxDifference(displayed(readAll(path)), before), 0);
}

void TestRotateOnDisk::jpegWithPartialBlocksIsReencoded_data()
{
  QTest::addColumn<QSize>("size");
  QTest::addColumn<int>("turns");
  // With 4:2:0 a block is 16 x 16, and 61 x 45 leaves 13 pixels over on both sides. JPEG allows
  // incomplete blocks only at the right and bottom, so they can't be moved to the left or top.
  QTest::newRow("61 x 45, +1") << QSize(61, 45) << 1;
  QTest::newRow("61 x 45, -1") << QSize(61, 45) << 3;
  // The width is whole here (4 x 16) and the height is not. A half turn would bring the incomplete
  // bottom row to the top.
  QTest::newRow("64 x 45, half turn") << QSize(64, 45) << 2;
}

void TestRotateOnDisk::jpegWithPartialBlocksIsReencoded()
{
  QFETCH(QSize, size);
  QFETCH(int, turns);
  const QByteArray source =
      withSegments(encodeJpeg(pattern(size.width(), size.height()), 90, TJSAMP_420),
                   exifSegment(exifTiff(1, "QZ-Camera")) + segment(0xFE, "kept comment"));
  const QString path = folder("jpeg-fallback") + "/odd.jpg";
  QVERIFY(testenv::writeFile(path, source));
  const QImage before = displayed(source);

  QCOMPARE(runRotation(path, turns), QString());

  const QByteArray bytes = readAll(path);
  QVERIFY(bytes.startsWith("\xFF\xD8\xFF"));
  const QImage after = displayed(bytes);
  QCOMPARE(after.size(), (turns & 1) ? size.transposed() : size);
  const double difference = meanDifference(after, turned(before, turns));
  // Pixels are compressed a second time on this path, so the mean difference is bounded rather
  // than the largest one. The metadata must survive all the same.
  QVERIFY2(difference < 2.5, QByteArray::number(difference).constData());
  QVERIFY(bytes.contains("QZ-Camera"));
  QVERIFY(bytes.contains("kept comment"));
  QVERIFY(jpegOrientation(bytes) <= 1);
}

void TestRotateOnDisk::exifOrientationIsAppliedOnce_data()
{
  QTest::addColumn<int>("orientation");
  QTest::addColumn<int>("turns");
  QTest::addColumn<QSize>("stored");
  QTest::addColumn<bool>("bigEndian");
  // Two sizes, eight orientations and two directions give 32 rows. The sizes lead to the two ways
  // a JPEG is turned, by moving blocks and by encoding again.
  for (const QSize size : {QSize(64, 48), QSize(61, 45)}) {
    const QByteArray kind = size.width() == 64 ? "whole blocks" : "partial blocks";
    for (int orientation = 1; orientation <= 8; ++orientation)
      for (int turns : {1, 3})
        QTest::addRow("%s, orientation %d, %+d", kind.constData(), orientation, turns == 3 ? -1 : 1)
            << orientation << turns << size << false;
  }
  QTest::newRow("big-endian EXIF, orientation 6, +1") << 6 << 1 << QSize(64, 48) << true;
}

void TestRotateOnDisk::exifOrientationIsAppliedOnce()
{
  QFETCH(int, orientation);
  QFETCH(int, turns);
  QFETCH(QSize, stored);
  QFETCH(bool, bigEndian);
  const QByteArray source = withSegments(encodeJpeg(pattern(stored.width(), stored.height()), 90, TJSAMP_420),
                                         exifSegment(exifTiff(orientation, "QZ-Camera", bigEndian)));
  const QImage before = displayed(source);
  // Orientations 5 to 8 contain a quarter turn, so the displayed sides are swapped against the
  // stored ones.
  QCOMPARE(before.size(), orientation >= 5 ? stored.transposed() : stored); // Qt shows it upright
  const QString path = folder("jpeg-exif") + "/oriented.jpg";
  QVERIFY(testenv::writeFile(path, source));

  QCOMPARE(runRotation(path, turns), QString());

  const QByteArray bytes = readAll(path);
  // The written pixels already include the old orientation. A tag left at its old value would turn
  // them a second time when shown.
  QVERIFY(jpegOrientation(bytes) <= 1);
  QVERIFY(bytes.contains("QZ-Camera"));
  const QImage after = displayed(bytes);
  // Compared with the picture as displayed before, so the tag's turn and the requested one must
  // both be in the result, each exactly once.
  const double difference = meanDifference(after, turned(before, turns));
  QVERIFY2(difference < 2.5, QByteArray::number(difference).constData());
}

void TestRotateOnDisk::exifOrientationReset_data()
{
  QTest::addColumn<QByteArray>("tiff");
  QTest::addColumn<int>("before");
  QTest::addColumn<bool>("changed");
  QTest::newRow("little-endian 6") << exifTiff(6, "A") << 6 << true;
  // The same tag with the byte order reversed: the new value has to be written in the order that
  // the block declares.
  QTest::newRow("big-endian 8") << exifTiff(8, "B", true) << 8 << true;
  QTest::newRow("no orientation tag") << exifTiff(0, "C") << 0 << false;
  // A TIFF header takes 8 bytes and a directory entry 12, so 12 bytes in total can't hold a
  // complete entry. It counts as having no orientation, and nothing may be read past the end.
  QTest::newRow("directory past the end") << exifTiff(6, "D").left(12) << 0 << false;
  // A TIFF block starts with "II" or "MM", so this one is turned away at its first bytes.
  QTest::newRow("not TIFF") << QByteArray("XX*\0\0\0\0\0garbage", 16) << 0 << false;
}

void TestRotateOnDisk::exifOrientationReset()
{
  QFETCH(QByteArray, tiff);
  QFETCH(int, before);
  QFETCH(bool, changed);
  QCOMPARE(tiffOrientation(tiff), before);
  QByteArray jpeg = withSegments(encodeJpeg(pattern(16, 16), 80, TJSAMP_420), exifSegment(tiff));
  const qsizetype size = jpeg.size();
  QCOMPARE(jpegOrientation(jpeg), before);
  QCOMPARE(resetJpegOrientation(jpeg), changed);
  // The value is patched in place. The length must not change, because offsets inside the EXIF
  // block and the segment lengths would no longer fit.
  QCOMPARE(jpeg.size(), size);
  // A block that could not be changed still reports what it reported before.
  QCOMPARE(jpegOrientation(jpeg), changed ? 1 : before);
}

void TestRotateOnDisk::gifAnimationKeepsEverything_data()
{
  QTest::addColumn<int>("turns");
  QTest::addColumn<bool>("interlaced");
  QTest::newRow("+1") << 1 << false;
  QTest::newRow("half turn") << 2 << false;
  QTest::newRow("-1") << -1 << false;
  QTest::newRow("interlaced first frame, +1") << 1 << true;
}

void TestRotateOnDisk::gifAnimationKeepsEverything()
{
  QFETCH(int, turns);
  QFETCH(bool, interlaced);
  // The description is kept beside the encoded bytes, so the result can be compared field by field
  // and not just by how it looks.
  const GifFile original = threeFrameGif(interlaced);
  const QByteArray source = writeGif(original);
  QVERIFY(!source.isEmpty());
  const QString path = folder("gif") + "/anim.gif";
  QVERIFY(testenv::writeFile(path, source));

  QCOMPARE(runRotation(path, turns), QString());

  const QByteArray bytes = readAll(path);
  const GifFile result = readGif(bytes);
  QCOMPARE(result.frames.size(), 3);
  // Also true for -1, whose lowest bit is set.
  const bool swap = turns & 1;
  QCOMPARE(QSize(result.width, result.height), swap ? QSize(5, 7) : QSize(7, 5));
  QCOMPARE(result.loopCount, original.loopCount);
  QCOMPARE(result.comment, original.comment);
  // The palettes stay the same, entry for entry: the rotation moves indexes and does not choose
  // colours anew.
  QCOMPARE(result.globalPalette, original.globalPalette);
  for (int i = 0; i < 3; ++i) {
    const GifFrame &a = original.frames[i];
    const GifFrame &b = result.frames[i];
    QCOMPARE(b.delay, a.delay);
    QCOMPARE(b.disposal, a.disposal);
    QCOMPARE(b.transparentIndex, a.transparentIndex);
    QCOMPARE(b.localPalette, a.localPalette);
    QVERIFY(!b.interlaced); // rows are written in plain order
    QCOMPARE(b.rect.size(), swap ? a.rect.size().transposed() : a.rect.size());
    // Every index lands where the turned screen puts its pixel.
    for (int y = 0; y < a.rect.height(); ++y)
      for (int x = 0; x < a.rect.width(); ++x) {
        // Frame pixels are taken to screen coordinates first, because the whole screen is turned
        // and each frame's rectangle moves with it.
        const QPoint p = a.rect.topLeft() + QPoint(x, y);
        QPoint q;
        switch (turns & 3) {
        // On the 7 x 5 screen the pixel (1, 1) goes to (5 - 1 - 1, 1) = (3, 1).
        case 1: q = QPoint(original.height - 1 - p.y(), p.x()); break;
        // Half turn: (1, 1) goes to (7 - 1 - 1, 5 - 1 - 1) = (5, 3).
        case 2: q = QPoint(original.width - 1 - p.x(), original.height - 1 - p.y()); break;
        // Reached for -1, as -1 & 3 is 3: (1, 1) goes to (1, 7 - 1 - 1) = (1, 5).
        default: q = QPoint(p.y(), original.width - 1 - p.x()); break;
        }
        QVERIFY(b.rect.contains(q));
        // Back to coordinates inside the turned frame, whose rows are as long as its own width.
        const QPoint local = q - b.rect.topLeft();
        QCOMPARE(b.indexes[local.y() * b.rect.width() + local.x()], a.indexes[y * a.rect.width() + x]);
      }
  }
  // What the viewer animates: the same composed frames, turned, same delays.
  QList<int> delaysBefore, delaysAfter;
  // The comparison above looks at stored indexes. This one lets Qt compose the frames, so disposal
  // and transparency have to work together after the turn as well.
  const QList<QImage> framesBefore = qtFrames(source, &delaysBefore);
  const QList<QImage> framesAfter = qtFrames(bytes, &delaysAfter);
  QCOMPARE(framesAfter.size(), 3);
  QCOMPARE(delaysAfter, delaysBefore);
  for (int i = 0; i < 3; ++i)
    QCOMPARE(maxDifference(framesAfter[i], turned(framesBefore[i], turns)), 0);
}

void TestRotateOnDisk::webpStillStaysWebp_data()
{
  QTest::addColumn<bool>("lossless");
  QTest::addColumn<int>("turns");
  QTest::newRow("lossless, +1") << true << 1;
  QTest::newRow("lossless, -1") << true << -1;
  QTest::newRow("lossy, +1") << false << 1;
}

void TestRotateOnDisk::webpStillStaysWebp()
{
  QFETCH(bool, lossless);
  QFETCH(int, turns);
  const QImage picture = alphaPicture();
  const QByteArray source = writeWebpStill(picture, lossless, 90);
  // Checks the fixture before the rotation: 2 stands for lossless and 1 for lossy, and the same
  // number must come back afterwards.
  QCOMPARE(webpStillFormat(source), lossless ? 2 : 1);
  const QString path = folder("webp") + "/still.webp";
  QVERIFY(testenv::writeFile(path, source));
  const QImage before = displayed(source);

  QCOMPARE(runRotation(path, turns), QString());

  const QByteArray bytes = readAll(path);
  QVERIFY(bytes.startsWith("RIFF"));
  // In a RIFF file, bytes 0 to 3 are the tag and 4 to 7 the length; the kind of content follows at
  // 8.
  QCOMPARE(bytes.mid(8, 4), QByteArray("WEBP"));
  bool hasAlpha = false;
  QCOMPARE(webpStillFormat(bytes, &hasAlpha), lossless ? 2 : 1);
  QVERIFY(hasAlpha);
  const QImage after = displayed(bytes).convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(after.size(), QSize(24, 32));
  // The transparent left column is now the top row (+1) or the bottom row (-1).
  const int row = (turns & 3) == 1 ? 0 : 31;
  // Turned clockwise, the left column becomes row 0; counter-clockwise it becomes the last one,
  // 31. Alpha must be exactly 0 there, in the lossy file too.
  for (int x = 0; x < 24; ++x)
    QCOMPARE(qAlpha(after.pixel(x, row)), 0);
  if (lossless)
    QCOMPARE(maxDifference(after, turned(before, turns)), 0);
  else
    QVERIFY2(meanDifference(after, turned(before, turns)) < 3,
             QByteArray::number(meanDifference(after, turned(before, turns))).constData());
}

void TestRotateOnDisk::webpAnimationKeepsFramesAndTiming()
{
  WebpAnimation animation;
  for (int i = 0; i < 3; ++i) {
    QImage frame = pattern(10, 6).convertToFormat(QImage::Format_ARGB32);
    // The hole moves from x = 3 to 4 to 5, and a corner pixel changes its red part from 0 to 30 to
    // 60, so a frame dropped, repeated or out of order is noticed.
    frame.setPixel(i + 3, 3, qRgba(0, 0, 0, 0)); // each frame differs, with a hole
    frame.setPixel(9, 5, qRgb(30 * i, 255, 0));
    animation.frames.append(frame);
  }
  // Three different durations, so that swapped ones show.
  animation.durations = {100, 200, 300};
  animation.loopCount = 2;
  const QByteArray source = writeWebpAnimation(animation);
  QVERIFY(!source.isEmpty());
  // The source is read back with the same reader as the result, so whatever that reader does to
  // pixels or times applies to both sides.
  const WebpAnimation before = readWebpAnimation(source);
  QCOMPARE(before.frames.size(), 3);
  const QString path = folder("webp") + "/anim.webp";
  QVERIFY(testenv::writeFile(path, source));

  QCOMPARE(runRotation(path, 1), QString());

  const QByteArray bytes = readAll(path);
  QVERIFY(bytes.startsWith("RIFF"));
  const WebpAnimation after = readWebpAnimation(bytes);
  QCOMPARE(after.frames.size(), 3);
  QCOMPARE(after.durations, before.durations);
  QCOMPARE(after.loopCount, 2);
  for (int i = 0; i < 3; ++i)
    QCOMPARE(maxDifference(after.frames[i], turned(before.frames[i], 1)), 0);
}

void TestRotateOnDisk::webpMetadataIsKept()
{
  const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
  QVERIFY(!icc.isEmpty());
  QByteArray source = writeWebpStill(alphaPicture(), true);
  source = withWebpChunk(source, "ICCP", icc);
  // Orientation 6 asks for a quarter turn, so a tag carried over unchanged would contradict the
  // pixels written.
  source = withWebpChunk(source, "EXIF", exifTiff(6, "QZ-Camera"));
  QVERIFY(!source.isEmpty());
  const QImage before = displayed(source);
  const QString path = folder("webp-meta") + "/tagged.webp";
  QVERIFY(testenv::writeFile(path, source));

  QCOMPARE(runRotation(path, 1), QString());

  const QByteArray bytes = readAll(path);
  // The colour profile must come back byte for byte, or the same pixel values would stand for
  // other colours.
  QCOMPARE(webpChunk(bytes, "ICCP"), icc);
  const QByteArray exif = webpChunk(bytes, "EXIF");
  QVERIFY(exif.contains("QZ-Camera"));
  QCOMPARE(tiffOrientation(exif), 1);
  // Turned from what the viewer showed, whatever Qt makes of the tag.
  QCOMPARE(maxDifference(displayed(bytes), turned(before, 1)), 0);
}

void TestRotateOnDisk::undecodableContentFailsAndIsLeftAlone_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QByteArray noise(4096, Qt::Uninitialized);
  // A fixed seed, so the noise is the same on each run and a failure can be repeated.
  QRandomGenerator generator(7);
  for (char &c : noise)
    c = char(generator.bounded(256));
  QTest::newRow("random bytes named .png") << "noise.png" << noise;
  QTest::newRow("random bytes named .jpg") << "noise.jpg" << noise;
  QTest::newRow("empty file") << "empty.png" << QByteArray();
  // The next rows begin with a valid signature, so the format is recognised and the failure has to
  // come from deeper in the decoder.
  QTest::newRow("JPEG start, then noise") << "broken.jpg" << QByteArray("\xFF\xD8\xFF\xE0") + noise;
  QTest::newRow("GIF signature, then noise") << "broken.gif" << QByteArray("GIF89a") + noise;
  QTest::newRow("WebP header, then noise")
      << "broken.webp" << QByteArray("RIFF\x10\x10\0\0WEBPVP8 ", 16) + noise;
}

void TestRotateOnDisk::undecodableContentFailsAndIsLeftAlone()
{
  // Nothing turned is nothing written, and that is said: a silent success
  // would tell the user the rotation was saved.
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  // A folder per row, named by a hash of the file name, so that one row's files don't appear in
  // another's listing.
  const QString dir = folder("undecodable-" + QString::number(qHash(name)));
  const QString path = dir + "/" + name;
  QVERIFY(testenv::writeFile(path, bytes));
  const QDateTime modified = QFileInfo(path).lastModified();

  QVERIFY(!runRotation(path, 1).isEmpty());

  QCOMPARE(readAll(path), bytes);
  // An unchanged time shows that the file was not written again, not even with the same bytes.
  QCOMPARE(QFileInfo(path).lastModified(), modified);
  QCOMPARE(filesIn(dir), QStringList{name});
}

void TestRotateOnDisk::hugeDeclaredSizeIsRefusedAtOnce_data()
{
  // Tiny files whose headers claim pictures past the pixel bound or the
  // rotation's memory budget: refused from the header, before any picture
  // is allocated.
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  // A real JPEG of 16 x 16 whose frame header is then altered, so the file stays tiny while it
  // claims a huge picture.
  const QByteArray jpeg444 = encodeJpeg(pattern(16, 16), 80, TJSAMP_444);
  QTest::newRow("JPEG claiming 30000 x 30000")
      << "claims-30000.jpg" << withJpegFrameSize(jpeg444, 30000, 30000);
  QTest::newRow("CMYK JPEG claiming 30000 x 30000")
      << "cmyk-claims-30000.jpg" << withJpegFrameSize(encodeCmykJpeg(16, 16), 30000, 30000);
  QTest::newRow("CMYK JPEG claiming 16384 x 16384 (coefficients over the budget)")
      << "cmyk-claims-16384.jpg" << withJpegFrameSize(encodeCmykJpeg(16, 16), 16384, 16384);
  WebpAnimation animation;
  animation.frames = {pattern(8, 8), pattern(8, 8).mirrored(true, false)};
  animation.durations = {50, 50};
  const QByteArray webp = writeWebpAnimation(animation);
  // 16777088 x 256 is 4294934528 pixels, just under 2^32. The count fits 32 bits, but the byte
  // count at 4 bytes per pixel does not.
  QTest::newRow("animated WebP, 16777088 x 256 canvas")
      << "wide-canvas.webp" << webpWithCanvas(webp, 16777088, 256);
  QTest::newRow("animated WebP, 16383 x 16383 canvas")
      << "square-canvas.webp" << webpWithCanvas(webp, 16383, 16383);
  // Here the screen is huge and the frame tiny; the next row has it the other way round. Both
  // sizes have to be checked.
  QTest::newRow("GIF screen 65535 x 65535")
      << "huge-screen.gif" << gifClaiming(QSize(65535, 65535), QSize(1, 1));
  QTest::newRow("GIF frame 65535 x 65535 on a small screen")
      << "huge-frame.gif" << gifClaiming(QSize(16, 16), QSize(65535, 65535));
  // One frame of 16384 x 16384 takes 256 MiB at one byte per index, and forty take 10 GiB. The
  // frames have to be judged by their sum and not one at a time.
  QTest::newRow("GIF of 40 frames of 16384 x 16384")
      << "many-frames.gif" << gifClaiming(QSize(16384, 16384), QSize(16384, 16384), 40);
  // The name says PNG and the content is a GIF, so the bound must not depend on the extension.
  QTest::newRow("GIF content named .png, frame 65535 x 65535")
      << "huge-gif.png" << gifClaiming(QSize(16, 16), QSize(65535, 65535));
  QTest::newRow("PNG claiming 65535 x 65535") << "huge.png" << pngClaiming(65535, 65535);
  QTest::newRow("icon holding a PNG claiming 100000 x 100000")
      << "huge.ico" << iconWithPng(pngClaiming(100000, 100000), 0, 0);
}

void TestRotateOnDisk::hugeDeclaredSizeIsRefusedAtOnce()
{
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QVERIFY(!bytes.isEmpty());
  // With so small an input, a large rise in memory can only come from the size that is claimed.
  QVERIFY(bytes.size() < 4096);
  const QString dir = folder("huge-" + QString::number(qHash(name)));
  const QString path = dir + "/" + name;
  QVERIFY(testenv::writeFile(path, bytes));
  // Taken after the fixture is written, so that this work is not counted as the rotation's.
  const qint64 peakBefore = peakResidentMiB();

  qint64 elapsed = 0;
  // 10 seconds is the point where waiting is given up. The actual demand is the check for less
  // than 1 second below.
  const std::optional<QString> error = runRotationWithin(path, 10000, &elapsed);

  QVERIFY2(error.has_value(), "the rotation was still running after 10 s");
  QVERIFY2(!error->isEmpty(), "a refused picture was reported turned");
  // An out-of-memory exception would be a failure too, but a late one: the refusal must come as a
  // RotateError.
  QVERIFY2(!error->startsWith("unexpected"), qPrintable(*error));
  QVERIFY2(elapsed < 1000, QByteArray::number(elapsed).constData());
  QVERIFY2(peakResidentMiB() - peakBefore < 64,
           QByteArray::number(peakResidentMiB() - peakBefore).constData());
  QCOMPARE(readAll(path), bytes);
  QCOMPARE(filesIn(dir), QStringList{name});
}

void TestRotateOnDisk::damagedAnimationTurnsAsDisplayed_data()
{
  // Files Qt's readers still show (up to where they break) but giflib or
  // libwebp refuse whole: what the viewer shows is what gets turned.
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  const QByteArray gif = writeGif(threeFrameGif());
  const QList<qsizetype> frames = gifFrameOffsets(gif);
  // The offsets are used to cut and damage the file, so the fixture has to hold the three frames
  // they assume.
  QCOMPARE(frames.size(), 3);
  QTest::newRow("GIF cut inside its second frame") << "cut.gif" << gif.left(frames[1] + 5);
  // The trailer is the last byte of a GIF, so dropping one byte leaves the three frames complete.
  QTest::newRow("GIF without its trailer") << "no-trailer.gif" << gif.chopped(1);
  QTest::newRow("GIF with bad LZW codes in its second frame") << "bad-lzw.gif" << gifWithBadLzw(gif, 1);
  WebpAnimation animation;
  for (int i = 0; i < 3; ++i) {
    QImage frame = pattern(10, 6).convertToFormat(QImage::Format_ARGB32);
    frame.setPixel(i + 3, 3, qRgba(0, 0, 0, 0));
    animation.frames.append(frame);
  }
  animation.durations = {100, 200, 300};
  // Frames are counted from 0: index 2 is the third, and index 1 in the GIF row above is the
  // second.
  QTest::newRow("animated WebP with a damaged third frame")
      << "damaged-frame.webp" << webpWithDamagedFrame(writeWebpAnimation(animation), 2);
}

void TestRotateOnDisk::damagedAnimationTurnsAsDisplayed()
{
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QVERIFY(!bytes.isEmpty());
  QList<int> delaysBefore;
  // Reading stops at the damage, so this list is what the result must contain: no frame fewer and
  // none made up.
  const QList<QImage> before = qtFrames(bytes, &delaysBefore);
  QVERIFY(!before.isEmpty()); // the viewer shows it
  const QString path = folder("damaged") + "/" + name;
  QVERIFY(testenv::writeFile(path, bytes));

  QCOMPARE(runRotation(path, 1), QString());

  const QByteArray written = readAll(path);
  QVERIFY(written != bytes);
  // Delays are compared at the end for every frame but the last. Dividing the milliseconds by 10
  // gives hundredths of a second, so 100 and 105 count as equal.
  QList<int> delaysAfter;
  const QList<QImage> after = qtFrames(written, &delaysAfter);
  QCOMPARE(after.size(), before.size());
  for (int i = 0; i < before.size(); ++i) {
    QCOMPARE(after[i].size(), before[i].size().transposed());
    QCOMPARE(maxDifference(after[i], turned(before[i], 1)), 0);
  }
  // Delays survive to the format's own unit (hundredths in a GIF).
  for (int i = 0; i + 1 < before.size(); ++i)
    QCOMPARE(delaysAfter[i] / 10, delaysBefore[i] / 10);
}

void TestRotateOnDisk::iconLargerThan256KeepsItsSize_data()
{
  QTest::addColumn<QSize>("size");
  // An icon's directory has one byte per side and can't express 300 or 512. The true size is found
  // in the PNG inside.
  QTest::newRow("512 x 300") << QSize(512, 300);
  QTest::newRow("300 x 256") << QSize(300, 256);
  QTest::newRow("256 x 256") << QSize(256, 256);
}

void TestRotateOnDisk::iconLargerThan256KeepsItsSize()
{
  QFETCH(QSize, size);
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  const QImage picture = pattern(size.width(), size.height());
  QVERIFY(picture.save(&png, "png"));
  const QByteArray icon = iconWithPng(png.data(), size.width(), size.height());
  // Makes sure that the decoder reports the PNG's own size before the rotation is tested.
  QCOMPARE(displayed(icon).size(), size);
  const QString path = folder("big-icon") + "/large.ico";
  QVERIFY(testenv::writeFile(path, icon));

  QCOMPARE(runRotation(path, 1), QString());

  const QByteArray bytes = readAll(path);
  QVERIFY(bytes.startsWith(QByteArray("\0\0\1\0", 4)));
  const QImage after = displayed(bytes);
  QCOMPARE(after.size(), size.transposed());
  // Converted first because the picture from the icon may come back in another format than the
  // drawn pattern.
  QCOMPARE(maxDifference(after.convertToFormat(QImage::Format_RGB32), turned(picture, 1)), 0);
}

void TestRotateOnDisk::onlyRegularFilesAreRead_data()
{
  QTest::addColumn<QString>("kind");
  QTest::newRow("FIFO") << "fifo";
  QTest::newRow("character device (a stand-in for the zero device)") << "device";
  QTest::newRow("folder") << "folder";
}

void TestRotateOnDisk::onlyRegularFilesAreRead()
{
  QFETCH(QString, kind);
  const QString path = folder("not-regular-" + kind) + "/picture.png";
  const QByteArray name = QFile::encodeName(path);
  // A FIFO without a writer blocks a plain open, and the zero device delivers bytes without end.
  // Reading either as a file would not finish.
  if (kind == "fifo")
    QCOMPARE(mkfifo(name.constData(), 0600), 0);
  else if (kind == "device")
    QVERIFY2(mknod(name.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0, "mknod needs root");
  else
    QVERIFY(QDir().mkpath(path));

  qint64 elapsed = 0;
  const std::optional<QString> error = runRotationWithin(path, 5000, &elapsed);

  QVERIFY2(error.has_value(), "the rotation blocked on something that is not a file");
  QVERIFY2(!error->isEmpty(), "nothing was turned, yet the rotation succeeded");
  QVERIFY2(!error->startsWith("unexpected"), qPrintable(*error));
  QVERIFY2(elapsed < 1000, QByteArray::number(elapsed).constData());
  QFileInfo info(path);
  // Writing the result under this name would have left a regular file here, so this shows that the
  // entry was not replaced.
  QVERIFY(!info.isFile()); // nothing replaced it
}

void TestRotateOnDisk::animationThatCannotBeWrittenWholeIsRefused_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  const QByteArray gif = writeGif(threeFrameGif());
  WebpAnimation animation;
  animation.frames = {pattern(8, 8), pattern(8, 8).mirrored(true, false)};
  animation.durations = {50, 50};
  const QByteArray webp = writeWebpAnimation(animation);
  QTest::newRow("animated GIF named .png") << "anim.png" << gif;
  QTest::newRow("animated GIF named .jpg") << "anim.jpg" << gif;
  // WebP can hold an animation, yet this is refused as well: an animation is not converted from
  // one format into another, even where the new one could store it.
  QTest::newRow("animated GIF named .webp") << "anim.webp" << gif;
  QTest::newRow("animated WebP named .gif") << "anim.gif" << webp;
  QTest::newRow("animated WebP named .bmp") << "anim.bmp" << webp;
  // The two sizes are separate pictures. Writing a single one back would lose the other.
  QTest::newRow("icon with two sizes") << "two-sizes.ico" << iconWithSizes({32, 16});
}

void TestRotateOnDisk::animationThatCannotBeWrittenWholeIsRefused()
{
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QVERIFY(!bytes.isEmpty());
  QVERIFY(imageCount(bytes) > 1); // the fixture really holds several images
  const QString dir = folder("refused-" + name);
  const QString path = dir + "/" + name;
  QVERIFY(testenv::writeFile(path, bytes));

  // The failure must be reported. Turning one frame and calling it done would throw the others
  // away.
  QVERIFY(!runRotation(path, 1).isEmpty());

  QCOMPARE(readAll(path), bytes);
  QCOMPARE(filesIn(dir), QStringList{name});
}

void TestRotateOnDisk::missingFileFails()
{
  // The folder exists and the file does not, so the error is about the file itself.
  QVERIFY(!runRotation(folder("missing") + "/nothing-here.png", 1).isEmpty());
}

void TestRotateOnDisk::pictureOverTheAllocationLimitFails()
{
  // Refused for its size is not "undecodable": a silent success would lie.
  const QString dir = folder("too-large");
  const QString path = dir + "/wide.png";
  QVERIFY(pattern(1024, 512).save(path)); // 2 MiB decoded
  // Read before the limit is lowered, so that the reference can't be affected by it.
  const QByteArray original = readAll(path);
  const int savedLimit = QImageReader::allocationLimit();
  // The limit is counted in MiB and holds for the whole process. The decoded picture needs 1024 x
  // 512 x 4 bytes, twice as much as allowed.
  QImageReader::setAllocationLimit(1);
  const QString error = runRotation(path, 1);
  // Restored before the checks: a failed check leaves the function, and later tests would then run
  // with the low limit.
  QImageReader::setAllocationLimit(savedLimit);

  QVERIFY(!error.isEmpty());
  QCOMPARE(readAll(path), original);
}

void TestRotateOnDisk::readOnlyFolderFailsAndKeepsTheOriginal()
{
  const QString dir = folder("read-only");
  const QString path = dir + "/locked.png";
  // Saved while the folder can still be written to.
  QVERIFY(pattern(20, 10).save(path));
  const QByteArray original = readAll(path);
  // Root ignores permission bits, so the folder is made immutable instead.
  const bool root = geteuid() == 0;
  if (root) {
    if (!makeImmutable(dir, true))
      QSKIP("running as root on a file system without the immutable attribute");
  } else {
    // Without the write bit on the folder, no file can be created or renamed in it, even though
    // the picture itself may still be writable.
    QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
  }
  const QString error = runRotation(path, 1);
  // Unlocked before the checks, so that a failed one doesn't leave behind a folder that can't be
  // removed.
  if (root)
    makeImmutable(dir, false);
  else
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QVERIFY(!error.isEmpty());
  QCOMPARE(readAll(path), original);
  // Nothing new beside the original: a failed attempt must not leave a part-written file.
  QCOMPARE(filesIn(dir), QStringList{"locked.png"});
}

void TestRotateOnDisk::fullDiskFailsAndKeepsTheOriginal()
{
  // A file-size limit makes every write past it fail as on a full disk.
  const QString dir = folder("full-disk");
  const QString path = dir + "/big.png";
  // Noise does not compress. 256 x 256 pixels at 3 bytes are 196608 bytes, so the PNG stays far
  // above the limit set below.
  QImage noise(256, 256, QImage::Format_RGB32);
  QRandomGenerator generator(11);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      noise.setPixel(x, y, generator.generate());
  QVERIFY(noise.save(path));
  const QByteArray original = readAll(path);
  QVERIFY(original.size() > 100000);

  rlimit saved;
  QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of this signal ends the process. When it is ignored, the write that passes
  // the limit fails with an error the rotation can handle.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit is lowered. The hard one stays, so an ordinary user may raise the soft
  // limit back afterwards.
  limited.rlim_cur = 8192;
  QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const QString error = runRotation(path, 1);
  // Limit and handler are put back before the checks, as these may leave the function and Qt may
  // need to write its log.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  QVERIFY(!error.isEmpty());
  QCOMPARE(readAll(path), original);
  QCOMPARE(filesIn(dir), QStringList{"big.png"});
}

void TestRotateOnDisk::permissionsAndLinksAreKept()
{
  const QString dir = folder("kept");
  const QString target = dir + "/target.png";
  const QString link = dir + "/link.png";
  QVERIFY(pattern(12, 6).save(target));
  // The group may read and others may not. A result written with other permissions, such as the
  // defaults for a new file, would show in the last check.
  QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  QVERIFY(QFile::link(target, link));

  QCOMPARE(runRotation(link, 1), QString());

  // The rotation was started through the link. The picture behind it must change and the link
  // remain, which a rename over the link's own name would break.
  QVERIFY(QFileInfo(link).isSymLink());
  QCOMPARE(displayed(readAll(target)).size(), QSize(6, 12));
  // Qt reports the owner's bits twice, as Owner (0x6000 here) and as User (0x0600). The mask drops
  // the first group: 0x6640 becomes 0x0640.
  QCOMPARE(QFile::permissions(target) & 0x0FFF, QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
}

QZ_TEST_MAIN(TestRotateOnDisk)
#include "tst_rotate_on_disk.moc"

void TestRotateOnDisk::fileChangedMeanwhileIsLeftAsItIs_data()
{
  QTest::addColumn<QString>("how");
  // The rename puts a different file under the name, while the rewrite changes the content of the
  // same file. Noticing one does not mean noticing the other.
  QTest::newRow("copied beside, then renamed over it") << "rename";
  QTest::newRow("rewritten in place") << "rewrite";
}

// Someone saves a newer picture under the name while the rotation of the
// older one is being encoded: the rotation writes nothing and fails, and
// the newer picture is still there, whole.
void TestRotateOnDisk::fileChangedMeanwhileIsLeftAsItIs()
{
  QFETCH(QString, how);
  const QString dir = folder("changed-" + how);
  const QString path = dir + "/photo.png";
  QVERIFY(pattern(64, 32).save(path));
  // Differs from the older picture in size and colour, so the two can't be confused.
  QImage newer(40, 40, QImage::Format_RGB32);
  newer.fill(Qt::darkCyan);
  QByteArray newerBytes;
  {
    // Encoded beforehand, so that the callback only has to write finished bytes.
    QBuffer buffer(&newerBytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(newer.save(&buffer, "PNG"));
  }
  // Stays false if the callback never runs or one of its writes fails. It is checked first, since
  // without a newer file the rest would prove nothing.
  bool replaced = false;
  const auto replaceMeanwhile = [&] {
    if (how == "rename") {
      const QString copy = dir + "/.photo.png.copy";
      QFile out(copy);
      replaced = out.open(QIODevice::WriteOnly) && out.write(newerBytes) == newerBytes.size();
      // Closed before the rename, so that buffered bytes have reached the file by the time it
      // takes over the name.
      out.close();
      replaced = replaced && ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0;
    } else {
      QFile out(path);
      // Truncating keeps the same file and replaces its content. The remaining bytes are flushed
      // when `out` goes out of scope at the end of the callback.
      replaced = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(newerBytes) == newerBytes.size();
    }
  };
  QString error;
  try {
    // The change is made from inside the rotation through this callback, at a fixed point, so the
    // test doesn't depend on two threads meeting at the right moment.
    rotateFileNow(path, 1, replaceMeanwhile);
  } catch (const RotateError &e) {
    error = e.message();
  }
  QVERIFY(replaced);
  QVERIFY2(!error.isEmpty(), "the rotation reported success over a newer file");
  // The newer bytes must be there in full: neither the turned older picture nor a mixture of both.
  QCOMPARE(readAll(path), newerBytes);
  // Nothing of the rotation is left beside it.
  QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"photo.png"});
}
