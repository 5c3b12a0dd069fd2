// The converter program quelt_zalb_worker: its pure rules (request lines,
// recognition by content, the decode bound, raw geometry) and the real program
// started as a child process on real files made by real encoders.

#include "support/dng_writer.h"
#include "support/isolated_test_main.h"
#include "support/worker_process.h"

#include "services/conversion/cache_folder.h"

#include "decode_limit.h"
#include "image_family.h"
#include "isolated_run.h"
#include "raw_geometry.h"
#include "request.h"

#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace workertest;

namespace {

struct Sample
{
  QPointF at; ///< relative position in the output (0..1)
  QColor colour;
};

/// What a correctly converted fixture looks like.
struct Expected
{
  QSize size;
  QList<Sample> samples;
  // Largest difference from the wanted colour that still passes, handed to closeTo(). Fixtures
  // from lossless formats set it near 0, those from lossy or raw ones much higher.
  int tolerance = 40;
};

const QColor kRed(220, 30, 30);
const QColor kBlue(30, 30, 220);
const QColor kGreen(30, 200, 30);
const QColor kYellow(230, 220, 30);

// The samples sit well inside each half, away from the edge between the colours, where lossy
// encoders blend them. At a width of 64 they are columns 12 and 51, with the edge at 32.
Expected leftRight(QSize size, QColor left, QColor right, int tolerance)
{
  return {size, {{{0.2, 0.5}, left}, {{0.8, 0.5}, right}}, tolerance};
}

// Serves the turned fixtures: a quarter turn clockwise brings the left half to the top, so a
// left/right picture must come out as top/bottom.
Expected topBottom(QSize size, QColor top, QColor bottom, int tolerance)
{
  return {size, {{{0.5, 0.2}, top}, {{0.5, 0.8}, bottom}}, tolerance};
}

// Hidden and system entries are listed too, so a leftover temporary file with a dot name, or a
// link that points nowhere, cannot escape the checks on the output folder. The list comes sorted
// by name, and tests compare it in that order.
QStringList entries(const QString &folder)
{
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A file that cannot be opened gives the same empty result as an empty one, so callers should
// compare with content that is not empty.
QByteArray readFile(const QString &path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Pseudo-random bytes, the same on every run.
QByteArray garbage(int size)
{
  QByteArray bytes(size, Qt::Uninitialized);
  quint32 state = 0x12345678u;
  for (char &c : bytes) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
    // platform. The top byte is taken because the low bits of such a generator repeat after short
    // periods.
    state = state * 1664525u + 1013904223u;
    c = char(state >> 24);
  }
  return bytes;
}

} // namespace

// The first group of tests calls the rules directly; the second talks to a started converter, one
// request per line and one OK or ERR in reply. Sources go to m_src and results to m_out, which
// cleanup() empties after every row. The tests can therefore check the folder's whole content, not
// just the expected file.
class TestWorker : public QObject
{
  Q_OBJECT

private:
  // Holds both folders below and removes them, with all they contain, when the test object is
  // destroyed.
  QTemporaryDir m_dir;
  QString m_src; ///< fixtures
  QString m_out; ///< destinations

  QString src(const QString &name) const { return m_src + u'/' + name; }
  QString out(const QString &name) const { return m_out + u'/' + name; }

  /// Writes a fixture of the given kind; gives its path and what it must convert to.
  /// An empty path means a tool this machine lacks (the reason is in `skip`).
  QString makeFixture(const QString &kind, Expected *expected, QString *skip);
  // Follows the same convention as makeFixture(): an empty path with a reason in skip means skip,
  // and an empty path without one means the test must fail.
  QString makeHeif(const QString &name, const QImage &picture, QString *skip);

private Q_SLOTS:
  void initTestCase();
  void cleanup();

  void parsesRequestLines_data();
  void parsesRequestLines();
  void recognisesFamiliesByContent_data();
  void recognisesFamiliesByContent();
  void boundsDecodedSize_data();
  void boundsDecodedSize();
  void choosesFullSizePreviews_data();
  void choosesFullSizePreviews();
  void appliesRawOrientation_data();
  void appliesRawOrientation();
  void isolatesFaults_data();
  void isolatesFaults();

  void converts_data();
  void converts();
  void keepsColourProfile_data();
  void keepsColourProfile();
  void refusesBadInput_data();
  void refusesBadInput();
  void refusesHugeHeadersQuickly_data();
  void refusesHugeHeadersQuickly();
  void refusesUnwritableDestinations_data();
  void refusesUnwritableDestinations();
  void replacesDestinationWithoutFollowingLinks();
  void writesDestinationWithLongestName();
  void writesFilesForTheUserAlone();
  void answersEveryLineInOrder();
  void reducesPicturesForThumbnails_data();
  void reducesPicturesForThumbnails();
  void exitsWhenInputEnds();
  void heifDecBesideProgram();
};

void TestWorker::initTestCase()
{
  QVERIFY(m_dir.isValid());
  m_src = m_dir.path() + QStringLiteral("/src");
  m_out = m_dir.path() + QStringLiteral("/out");
  QVERIFY(QDir().mkpath(m_src));
  QVERIFY(QDir().mkpath(m_out));
  // Checked once here, so that a converter that was not built shows up as one clear message with
  // its path and not as a failure in every later test.
  QVERIFY2(QFile::exists(workerProgram()), qPrintable(workerProgram()));
}

// Runs after each data row. Fixtures in m_src are kept and simply overwritten when a test uses the
// same name again.
void TestWorker::cleanup()
{
  // Must come first: refusesUnwritableDestinations() takes away the write permission, and without
  // it nothing in the folder could be removed.
  QFile::setPermissions(m_out, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  for (const QString &name : entries(m_out))
    QDir(out(name)).exists() ? void(QDir(out(name)).removeRecursively()) : void(QFile::remove(out(name)));
}

// ---------------------------------------------------------------- pure rules

void TestWorker::parsesRequestLines_data()
{
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("destination");
  QTest::addColumn<int>("maxSide"); // 0: full size

  QTest::newRow("plain") << QByteArray("/a/b.tif|/c/d.png") << true << "/a/b.tif" << "/c/d.png" << 0;
  // The first bar ends the source, so a destination may contain further bars but a source may not.
  QTest::newRow("split at first bar") << QByteArray("/a/b.tif|/c/d|e.png") << true << "/a/b.tif" << "/c/d|e.png" << 0;
  QTest::newRow("carriage return dropped") << QByteArray("/a.tif|/b.png\r") << true << "/a.tif" << "/b.png" << 0;
  QTest::newRow("utf-8") << QByteArray("/\xC3\xA9t\xC3\xA9.tif|/b.png") << true << QString::fromUtf8("/été.tif") << "/b.png" << 0;
  QTest::newRow("spaces kept") << QByteArray(" /a.tif | /b.png ") << true << " /a.tif " << " /b.png " << 0;
  QTest::newRow("no bar") << QByteArray("/a.tif /b.png") << false << "" << "" << 0;
  QTest::newRow("empty line") << QByteArray("") << false << "" << "" << 0;
  QTest::newRow("empty source") << QByteArray("|/b.png") << false << "" << "" << 0;
  QTest::newRow("empty destination") << QByteArray("/a.tif|") << false << "" << "" << 0;
  QTest::newRow("bar only") << QByteArray("|") << false << "" << "" << 0;
  QTest::newRow("invalid utf-8") << QByteArray("/a\xFF.tif|/b.png") << false << "" << "" << 0;
  // A leading bar announces a side length. This cannot be mistaken for a plain request, since a
  // plain one that starts with a bar would have an empty source, which is refused anyway.
  QTest::newRow("reduced") << QByteArray("|256|/a/b.tif|/c/d.png") << true << "/a/b.tif" << "/c/d.png" << 256;
  QTest::newRow("reduced, bar in destination") << QByteArray("|64|/a.tif|/c/d|e.png") << true << "/a.tif" << "/c/d|e.png" << 64;
  QTest::newRow("reduced to the largest side") << QByteArray("|4096|/a.tif|/b.png") << true << "/a.tif" << "/b.png" << 4096;
  // 4096 in the row above is the largest side accepted. One more makes the whole line invalid; the
  // side is not lowered to fit.
  QTest::newRow("side past the largest") << QByteArray("|4097|/a.tif|/b.png") << false << "" << "" << 0;
  QTest::newRow("side zero") << QByteArray("|0|/a.tif|/b.png") << false << "" << "" << 0;
  QTest::newRow("side empty") << QByteArray("||/a.tif|/b.png") << false << "" << "" << 0;
  QTest::newRow("side not a number") << QByteArray("|25x|/a.tif|/b.png") << false << "" << "" << 0;
  // Digits alone are allowed. A general number parser would take "+25" as 25, so the rule has to
  // be stricter than that.
  QTest::newRow("side signed") << QByteArray("|+25|/a.tif|/b.png") << false << "" << "" << 0;
  QTest::newRow("side, then no destination") << QByteArray("|256|/a.tif") << false << "" << "" << 0;
  // The length of 15 is given because the text contains a NUL, where the constructor would
  // otherwise stop and test just "/a.tif".
  QTest::newRow("nul byte") << QByteArray("/a.tif\0x|/b.png", 15) << false << "" << "" << 0;
}

void TestWorker::parsesRequestLines()
{
  QFETCH(QByteArray, line);
  QFETCH(bool, valid);
  const std::optional<worker::Request> request = worker::parseRequestLine(line);
  QCOMPARE(request.has_value(), valid);
  // The remaining columns are read for valid lines alone; a refused line gives no request to
  // compare them with.
  if (valid) {
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QCOMPARE(request->source, source);
    QCOMPARE(request->destination, destination);
    QFETCH(int, maxSide);
    QCOMPARE(request->maxSide, maxSide);
  }
}

void TestWorker::recognisesFamiliesByContent_data()
{
  QTest::addColumn<QByteArray>("head");
  QTest::addColumn<int>("family");
  using F = worker::ImageFamily;
  // Lengths are written out in these rows because the headers contain NUL bytes, at which a
  // QByteArray built from a plain literal would end.
  QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) << int(F::Jpeg);
  QTest::newRow("tiff le") << QByteArray("II*\0\x08\0\0\0", 8) << int(F::TiffContainer);
  QTest::newRow("tiff be") << QByteArray("MM\0*\0\0\0\x08", 8) << int(F::TiffContainer);
  QTest::newRow("bigtiff") << QByteArray("II+\0\x08\0\0\0", 8) << int(F::TiffContainer);
  QTest::newRow("jpeg xr") << QByteArray("II\xBC\x01\x08\0\0\0", 8) << int(F::JpegXr);
  // The first four bytes are the same as in the "tiff le" row. The letters CR at offset 8 make the
  // difference, so a check of the TIFF signature alone would give the wrong family.
  QTest::newRow("cr2") << QByteArray("II*\0\x10\0\0\0CR\x02\0", 12) << int(F::CameraRaw);
  QTest::newRow("orf") << QByteArray("IIRO\x08\0\0\0", 8) << int(F::CameraRaw);
  QTest::newRow("rw2") << QByteArray("IIU\0\x08\0\0\0", 8) << int(F::CameraRaw);
  QTest::newRow("raf") << QByteArray("FUJIFILMCCD-RAW 0201") << int(F::CameraRaw);
  // The literal is split after \x18 because the f of "ftyp" is a hexadecimal digit and would be
  // read as part of the escape. This row and the next two are told apart by the four letters at
  // offset 8.
  QTest::newRow("cr3") << QByteArray("\0\0\0\x18" "ftypcrx \0\0\0\x01", 16) << int(F::CameraRaw);
  QTest::newRow("heic") << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0", 16) << int(F::Heif);
  QTest::newRow("avif") << QByteArray("\0\0\0\x1C" "ftypavif\0\0\0\0", 16) << int(F::Heif);
  // Unknown is not a refusal: the "png named heic" fixture has this content, and converts()
  // expects it to succeed.
  QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n", 8) << int(F::Unknown);
  QTest::newRow("empty") << QByteArray() << int(F::Unknown);
  // Three bytes are fewer than a whole signature, so the check must look at the length before it
  // compares.
  QTest::newRow("short tiff") << QByteArray("II*") << int(F::Unknown);
}

void TestWorker::recognisesFamiliesByContent()
{
  QFETCH(QByteArray, head);
  QFETCH(int, family);
  QCOMPARE(int(worker::sniffFamily(head)), family);
}

void TestWorker::boundsDecodedSize_data()
{
  QTest::addColumn<qint64>("width");
  QTest::addColumn<qint64>("height");
  QTest::addColumn<bool>("fits");
  QTest::newRow("photo 24 MP") << qint64(6000) << qint64(4000) << true;
  QTest::newRow("medium format 100 MP") << qint64(11648) << qint64(8736) << true;
  // 16384 x 8192 is 134,217,728 pixels, and the bound itself still fits. The next row adds a
  // single line of 16384 pixels and must be refused.
  QTest::newRow("exactly the bound") << qint64(16384) << qint64(8192) << true;
  QTest::newRow("one row over") << qint64(16384) << qint64(8193) << false;
  QTest::newRow("declared 100000 square") << qint64(100000) << qint64(100000) << false;
  // The product would be 2 to the power of 80, which does not fit in 64 bits. Multiplying first
  // and comparing afterwards could let such a size through.
  QTest::newRow("overflowing product") << (qint64(1) << 40) << (qint64(1) << 40) << false;
  QTest::newRow("zero") << qint64(0) << qint64(100) << false;
  // Two negative sides would give a positive product, so the sign of each side matters and not
  // just that of the result.
  QTest::newRow("negative") << qint64(-5) << qint64(100) << false;
}

void TestWorker::boundsDecodedSize()
{
  QFETCH(qint64, width);
  QFETCH(qint64, height);
  QFETCH(bool, fits);
  QCOMPARE(worker::fitsDecodeLimit(width, height), fits);
}

void TestWorker::choosesFullSizePreviews_data()
{
  QTest::addColumn<QSize>("preview");
  QTest::addColumn<QSize>("raw");
  QTest::addColumn<bool>("covers");
  QTest::newRow("same size") << QSize(6000, 4000) << QSize(6000, 4000) << true;
  // The preview lacks 24 columns and 22 rows and still counts as full size, so the comparison must
  // allow a small margin.
  QTest::newRow("a few pixels smaller") << QSize(6720, 4480) << QSize(6744, 4502) << true;
  // Preview and raw may disagree on which side is the long one, so the sides have to be compared
  // in either order.
  QTest::newRow("stored turned") << QSize(4000, 6000) << QSize(6000, 4000) << true;
  QTest::newRow("larger") << QSize(6100, 4100) << QSize(6000, 4000) << true;
  QTest::newRow("half size") << QSize(3000, 2000) << QSize(6000, 4000) << false;
  QTest::newRow("camera screen size") << QSize(1616, 1080) << QSize(6000, 4000) << false;
  // The long side matches exactly, but 1000 rows against 4000 is far too few: both sides must come
  // close.
  QTest::newRow("long side only") << QSize(6000, 1000) << QSize(6000, 4000) << false;
  QTest::newRow("no preview") << QSize(0, 0) << QSize(6000, 4000) << false;
}

void TestWorker::choosesFullSizePreviews()
{
  QFETCH(QSize, preview);
  QFETCH(QSize, raw);
  QFETCH(bool, covers);
  QCOMPARE(worker::previewCoversRaw(preview, raw), covers);
}

void TestWorker::appliesRawOrientation_data()
{
  // A 3 x 2 picture with distinct pixels; where its top-left pixel lands.
  QTest::addColumn<int>("flip");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QPoint>("topLeftLandsAt");
  QTest::newRow("none") << 0 << QSize(3, 2) << QPoint(0, 0);
  QTest::newRow("half turn") << 3 << QSize(3, 2) << QPoint(2, 1);
  // The 3 x 2 picture becomes 2 x 3, and turning it anticlockwise takes the top-left corner to the
  // bottom left, which is (0, 2).
  QTest::newRow("quarter anticlockwise") << 5 << QSize(2, 3) << QPoint(0, 2);
  // Turned clockwise, the top-left corner goes to the top right, which is (1, 0) in a picture two
  // pixels wide.
  QTest::newRow("quarter clockwise") << 6 << QSize(2, 3) << QPoint(1, 0);
}

void TestWorker::appliesRawOrientation()
{
  QFETCH(int, flip);
  QFETCH(QSize, size);
  QFETCH(QPoint, topLeftLandsAt);
  QImage image(3, 2, QImage::Format_RGB32);
  // A new QImage has undefined pixels; filling it keeps the two marked ones the only coloured
  // points.
  image.fill(Qt::black);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(2, 0, qRgb(0, 255, 0)); // top-right, to tell mirrorings from turns
  const QImage turned = worker::applyRawFlip(image, flip);
  QCOMPARE(turned.size(), size);
  QCOMPARE(turned.pixel(topLeftLandsAt), qRgb(255, 0, 0));
  // The picture is not square, so its size changes exactly when the sides are swapped. This ties
  // rawFlipSwapsSides() to what applyRawFlip() really does.
  QCOMPARE(worker::rawFlipSwapsSides(flip), size != image.size());
  // The top-right pixel goes where a turn (not a mirroring) takes it.
  const QPoint topRight = flip == 0 ? QPoint(2, 0) : flip == 3 ? QPoint(0, 1) : flip == 5 ? QPoint(0, 0) : QPoint(1, 2);
  QCOMPARE(turned.pixel(topRight), qRgb(0, 255, 0));
}

void TestWorker::isolatesFaults_data()
{
  QTest::addColumn<int>("fault");
  QTest::addColumn<bool>("result");
  // Just one ending counts as success: the function returns true. A false return, an exception, a
  // signal or running out of time must all come back as a plain false.
  QTest::newRow("success") << 0 << true;
  QTest::newRow("failure") << 1 << false;
  QTest::newRow("exception") << 2 << false;
  QTest::newRow("abort") << 3 << false;
  QTest::newRow("segmentation fault") << 4 << false;
  QTest::newRow("endless loop") << 5 << false;
}

void TestWorker::isolatesFaults()
{
  QFETCH(int, fault);
  QFETCH(bool, result);
  // What the child did must not reach this process (a real fork, real signals).
  int touched = 0;
  QElapsedTimer clock;
  clock.start();
  const bool ok = worker::runIsolated(
      [fault, &touched] {
        // Set in every row before the fault. After a fork this writes to the child's own copy, so
        // the variable here must still be 0 afterwards; running the function in this process would
        // show up as 1.
        touched = 1;
        switch (fault) {
        case 0: return true;
        case 1: return false;
        case 2: throw std::runtime_error("decoder threw");
        case 3: std::abort();
        // The true after the signal matters: if the signal did not end the child, the row would
        // report success and fail the test.
        case 4: std::raise(SIGSEGV); return true;
        default:
          // The volatile flag must be read again on each round, so the loop cannot be optimised
          // away as one without effect. The call can come back just because runIsolated() ends the
          // child on its own.
          for (volatile bool spin = true; spin;) {
          }
          return true;
        }
      },
      1);
  QCOMPARE(ok, result);
  QCOMPARE(touched, 0);
  // Generous on purpose for slow machines; it separates a child that was stopped from one that was
  // waited for without end.
  QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

// ---------------------------------------------------------------- fixtures

QString TestWorker::makeHeif(const QString &name, const QImage &picture, QString *skip)
{
  if (!hasTool(QStringLiteral("heif-enc"))) {
    *skip = QStringLiteral("heif-enc (libheif-examples) is not installed");
    return {};
  }
  const QString png = src(name + QStringLiteral(".input.png"));
  // This failure sets no reason in skip, so the calling test fails: writing a PNG needs no outside
  // tool and has to work.
  if (!picture.save(png, "png"))
    return {};
  const QString path = src(name);
  if (!runTool(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("90"), QStringLiteral("-o"), path, png})) {
    *skip = QStringLiteral("heif-enc failed to encode ") + name;
    return {};
  }
  return path;
}

// Writes the fixture, then tells what its conversion must look like. Expected colours are chosen
// so that a wrong step shows: a different page, a missed turn or the wrong picture inside a raw
// changes either the size or the samples.
QString TestWorker::makeFixture(const QString &kind, Expected *expected, QString *skip)
{
  const QImage landscape = halves(QSize(64, 32), kRed, kBlue);

  if (kind == u"heic" || kind == u"avif") {
    *expected = leftRight(landscape.size(), kRed, kBlue, 50);
    return makeHeif(QStringLiteral("photo.") + kind, landscape, skip);
  }
  // TIFF stores the pixels without loss, so a tolerance of 2 leaves room for rounding and little
  // else.
  if (kind == u"tiff") {
    *expected = leftRight(landscape.size(), kRed, kBlue, 2);
    const QString path = src(QStringLiteral("photo.tif"));
    return landscape.save(path, "tiff") ? path : QString();
  }
  if (kind == u"bigtiff") {
    if (!hasTool(QStringLiteral("tiffcp"))) {
      *skip = QStringLiteral("tiffcp (libtiff-tools) is not installed");
      return {};
    }
    const QString classic = src(QStringLiteral("classic.tif"));
    const QString path = src(QStringLiteral("big.tiff"));
    // The -8 option makes tiffcp write BigTIFF. The classic file is just its input and is not
    // given to the converter.
    if (!landscape.save(classic, "tiff") || !runTool(QStringLiteral("tiffcp"), {QStringLiteral("-8"), classic, path}))
      return {};
    *expected = leftRight(landscape.size(), kRed, kBlue, 2);
    return path;
  }
  if (kind == u"tiff first page") {
    if (!hasTool(QStringLiteral("tiffcp"))) {
      *skip = QStringLiteral("tiffcp (libtiff-tools) is not installed");
      return {};
    }
    const QString first = src(QStringLiteral("page1.tif"));
    const QString second = src(QStringLiteral("page2.tif"));
    const QString path = src(QStringLiteral("pages.tif"));
    // The second page differs from the first in size and colour, so a converter that took the
    // wrong page would fail on both counts.
    if (!halves(QSize(40, 20), kRed, kBlue).save(first, "tiff")
        || !halves(QSize(30, 30), kGreen, kGreen).save(second, "tiff")
        || !runTool(QStringLiteral("tiffcp"), {first, second, path}))
      return {};
    *expected = leftRight(QSize(40, 20), kRed, kBlue, 2);
    return path;
  }
  if (kind == u"jpeg xr") {
    if (!hasTool(QStringLiteral("JxrEncApp"))) {
      *skip = QStringLiteral("JxrEncApp (libjxr-tools) is not installed");
      return {};
    }
    const QString bmp = src(QStringLiteral("photo.bmp"));
    const QString path = src(QStringLiteral("photo.jxr"));
    // JxrEncApp gets a BMP made by bmp24() as its input. Either step failing gives a skip reason,
    // so the row is skipped and not failed.
    if (!testenv::writeFile(bmp, bmp24(landscape))
        || !runTool(QStringLiteral("JxrEncApp"), {QStringLiteral("-i"), bmp, QStringLiteral("-o"), path})) {
      *skip = QStringLiteral("JxrEncApp failed to encode");
      return {};
    }
    *expected = leftRight(landscape.size(), kRed, kBlue, 8);
    return path;
  }
  if (kind == u"dng demosaiced") {
    // LibRaw takes nothing smaller than 22 pixels a side for a raw.
    *expected = leftRight(QSize(64, 48), QColor(255, 0, 0), QColor(0, 0, 255), 60);
    // Red and blue are pure here and the tolerance is 60, because a raw passes through colour
    // processing before it becomes a picture and its values shift on the way.
    const QString path = src(QStringLiteral("linear.dng"));
    return testenv::writeFile(path, dngtest::makeLinearDng(halves(QSize(64, 48), Qt::red, Qt::blue))) ? path : QString();
  }
  if (kind == u"dng demosaiced, turned") {
    *expected = topBottom(QSize(48, 64), QColor(255, 0, 0), QColor(0, 0, 255), 60);
    dngtest::DngOptions options;
    // Orientation 6 asks for a quarter turn clockwise: 64 x 48 comes out as 48 x 64, with the red
    // left half on top.
    options.orientation = 6;
    const QString path = src(QStringLiteral("turned.dng"));
    return testenv::writeFile(path, dngtest::makeLinearDng(halves(QSize(64, 48), Qt::red, Qt::blue), options)) ? path : QString();
  }
  if (kind == u"dng mosaic demosaiced") {
    *expected = leftRight(QSize(64, 48), QColor(255, 0, 0), QColor(0, 0, 255), 70);
    dngtest::DngOptions options;
    // Each pixel now holds one colour sample and the others have to be worked out from its
    // neighbours, hence the slightly wider tolerance of 70.
    options.mosaic = true;
    const QString path = src(QStringLiteral("mosaic.dng"));
    return testenv::writeFile(path, dngtest::makeLinearDng(halves(QSize(64, 48), Qt::red, Qt::blue), options)) ? path : QString();
  }
  if (kind == u"dng camera white balance" || kind == u"dng mosaic camera white balance") {
    // A grey scene under a light the camera measured as (0.45, 1, 0.6):
    // grey again only when the camera's white balance is applied.
    dngtest::DngOptions options;
    options.mosaic = kind.contains(u"mosaic");
    options.neutral[0] = 0.45;
    options.neutral[2] = 0.6;
    // Both halves get the same grey, so the picture is even and converts() can judge it by its
    // centre pixel.
    const QColor grey(150, 150, 150);
    *expected = {QSize(64, 48), {}, 0}; // checked for greyness in converts()
    const QString path = src(options.mosaic ? QStringLiteral("wb-mosaic.dng") : QStringLiteral("wb.dng"));
    return testenv::writeFile(path, dngtest::makeLinearDng(halves(QSize(64, 48), grey, grey), options)) ? path : QString();
  }
  if (kind == u"dng full-size preview" || kind == u"dng full-size preview, turned"
      || kind == u"dng small preview") {
    const bool small = kind == u"dng small preview";
    const bool turned = kind.endsWith(u"turned");
    dngtest::DngOptions options;
    // Against a 64 x 48 raw, 62 x 46 is close enough to count as full size, while 16 x 12 is not
    // and must lead to the raw being developed.
    options.previewSize = small ? QSize(16, 12) : QSize(62, 46);
    // The preview is green and yellow, the raw red and blue, so the colours of the result tell
    // which of the two was used.
    options.previewJpeg = jpeg(halves(options.previewSize, kGreen, kYellow));
    // The preview itself is stored unturned; the orientation stands in the raw and must be applied
    // to the preview as well, giving 46 x 62 with green on top.
    options.orientation = turned ? 6 : 1;
    if (small)
      *expected = leftRight(QSize(64, 48), QColor(255, 0, 0), QColor(0, 0, 255), 60);
    else if (turned)
      *expected = topBottom(QSize(46, 62), kGreen, kYellow, 40);
    else
      *expected = leftRight(QSize(62, 46), kGreen, kYellow, 40);
    const QString path = src(kind.contains(u"small") ? QStringLiteral("small.dng")
                             : turned                ? QStringLiteral("preview-turned.dng")
                                                     : QStringLiteral("preview.dng"));
    return testenv::writeFile(path, dngtest::makeLinearDng(halves(QSize(64, 48), Qt::red, Qt::blue), options)) ? path : QString();
  }
  if (kind == u"tiff 16-bit" || kind == u"tiff grey 16-bit") {
    const bool grey = kind.contains(u"grey");
    // The conversion gives 16 bits per channel, so the saved TIFF takes the converter through its
    // path for deep samples and not the usual 8-bit one.
    QImage picture = halves(QSize(64, 48), grey ? Qt::white : kRed, grey ? Qt::black : kBlue)
                         .convertToFormat(grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    *expected = grey ? leftRight(picture.size(), Qt::white, Qt::black, 2) : leftRight(picture.size(), kRed, kBlue, 2);
    const QString path = src(grey ? QStringLiteral("grey16.tif") : QStringLiteral("rgb16.tif"));
    return picture.save(path, "tiff") ? path : QString();
  }
  if (kind == u"heic with transparency" || kind == u"jpeg xr with transparency") {
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // The left half becomes opaque red and the right stays fully transparent. Just the left is
    // listed as a sample; converts() checks the alpha value of the right.
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width() / 2; ++x)
        picture.setPixelColor(x, y, kRed);
    *expected = {picture.size(), {{{0.2, 0.5}, kRed}}, 50};
    if (kind.startsWith(u"heic"))
      return makeHeif(QStringLiteral("alpha.heic"), picture, skip);
    if (!hasTool(QStringLiteral("JxrEncApp"))) {
      *skip = QStringLiteral("JxrEncApp (libjxr-tools) is not installed");
      return {};
    }
    // JxrEncApp takes transparency from a TIFF with an alpha sample.
    const QString tif = src(QStringLiteral("alpha-input.tif"));
    const QString path = src(QStringLiteral("alpha.wdp"));
    if (!picture.save(tif, "tiff")
        || !runTool(QStringLiteral("JxrEncApp"), {QStringLiteral("-i"), tif, QStringLiteral("-o"), path})) {
      *skip = QStringLiteral("JxrEncApp failed to encode");
      return {};
    }
    return path;
  }
  if (kind == u"dng preview turned by its own exif" || kind == u"dng preview stored turned") {
    // The raw says "quarter turn clockwise" in both; it must be applied once.
    dngtest::DngOptions options;
    options.orientation = 6;
    if (kind.contains(u"exif")) {
      options.previewSize = QSize(62, 46);
      // The stored pixels are 62 x 46 and carry their own orientation 6. Applying that and then
      // the raw's as well would make a half turn and give 62 x 46 instead of 46 x 62.
      options.previewJpeg = jpegWithOrientation(halves(options.previewSize, kGreen, kYellow), 6);
      *expected = topBottom(QSize(46, 62), kGreen, kYellow, 40);
    } else {
      options.previewSize = QSize(46, 62);
      // Here the pixels have been turned before encoding, so the JPEG is 46 x 62 already and has
      // no orientation of its own. The converter must see from its shape that the raw's turn has
      // been done.
      options.previewJpeg = jpeg(halves(QSize(62, 46), kGreen, kYellow).transformed(QTransform().rotate(90)));
      *expected = topBottom(QSize(46, 62), kGreen, kYellow, 40);
    }
    const QString path = src(kind.contains(u"exif") ? QStringLiteral("own-exif.dng") : QStringLiteral("stored-turned.dng"));
    return testenv::writeFile(path, dngtest::makeLinearDng(halves(QSize(64, 48), Qt::red, Qt::blue), options)) ? path : QString();
  }
  if (kind == u"jfif turned by exif") {
    *expected = topBottom(QSize(32, 64), kRed, kBlue, 40);
    // The JPEG holds 64 x 32 pixels with orientation 6, so the result must be 32 x 64 with the
    // left half on top.
    const QString path = src(QStringLiteral("turned.jfif"));
    return testenv::writeFile(path, jpegWithOrientation(landscape, 6)) ? path : QString();
  }
  if (kind == u"jpeg named tif") {
    *expected = leftRight(landscape.size(), kRed, kBlue, 40);
    // The extension says TIFF and the bytes say JPEG. The conversion succeeds if the content
    // decides and the name is ignored.
    const QString path = src(QStringLiteral("really-a-jpeg.tif"));
    return testenv::writeFile(path, jpeg(landscape)) ? path : QString();
  }
  if (kind == u"png named heic") {
    *expected = leftRight(landscape.size(), kRed, kBlue, 0);
    // PNG to PNG loses nothing, so a tolerance of 0 is fair: the colours must come through
    // exactly.
    const QString path = src(QStringLiteral("really-a-png.heic"));
    return landscape.save(path, "png") ? path : QString();
  }
  // Reached for a kind that no branch knows. No skip reason is set, so a misspelt row name fails
  // the test instead of being skipped.
  return {};
}

// ---------------------------------------------------------------- the program

void TestWorker::converts_data()
{
  QTest::addColumn<QString>("kind");
  // The texts are used both as row names and as keys for makeFixture(), so they must match its
  // comparisons letter for letter.
  for (const char *kind : {"heic", "avif", "tiff", "bigtiff", "tiff first page", "jpeg xr", "dng demosaiced",
                           "dng demosaiced, turned", "dng mosaic demosaiced", "dng camera white balance",
                           "dng mosaic camera white balance", "dng full-size preview", "dng full-size preview, turned",
                           "dng small preview", "dng preview turned by its own exif", "dng preview stored turned",
                           "tiff 16-bit", "tiff grey 16-bit", "heic with transparency", "jpeg xr with transparency", "jfif turned by exif",
                           "jpeg named tif", "png named heic"})
    QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestWorker::converts()
{
  QFETCH(QString, kind);
  Expected expected;
  QString skip;
  const QString source = makeFixture(kind, &expected, &skip);
  // A skip needs a reason. Without one, an empty path means that a fixture this machine should be
  // able to make was not written, and the next check fails.
  if (source.isEmpty() && !skip.isEmpty())
    QSKIP(qPrintable(skip));
  QVERIFY2(!source.isEmpty(), "fixture not written");

  WorkerProcess worker;
  QVERIFY(worker.isRunning());
  const QString destination = out(QStringLiteral("result.png"));
  QCOMPARE(worker.convert(source, destination), QStringLiteral("OK"));

  QCOMPARE(entries(m_out), QStringList{QStringLiteral("result.png")}); // no temporary file left
  // The result is opened through a reader so that its real format can be checked along with its
  // pixels.
  QImageReader reader(destination);
  QCOMPARE(reader.format(), QByteArray("png"));
  const QImage image = reader.read();
  QCOMPARE(image.size(), expected.size);
  if (kind.endsWith(u"camera white balance")) {
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    // Red and blue are compared with green and not with 150: the brightness may shift during
    // development, but equal channels show that the white balance was applied.
    QVERIFY2(std::abs(centre.red() - centre.green()) <= 12 && std::abs(centre.blue() - centre.green()) <= 12,
             qPrintable(QStringLiteral("not grey: ") + centre.name()));
  }
  if (kind.endsWith(u"with transparency")) {
    QVERIFY(image.hasAlphaChannel());
    // Column 51 of 64 lies in the transparent half. Alpha must be exactly 0, since even a slight
    // opacity would mean that transparency was not carried over faithfully.
    QCOMPARE(image.pixelColor(int(0.8 * image.width()), image.height() / 2).alpha(), 0);
  }
  for (const Sample &sample : expected.samples) {
    const QPoint at(int(sample.at.x() * image.width()), int(sample.at.y() * image.height()));
    const QColor actual = image.pixelColor(at);
    QVERIFY2(closeTo(actual, sample.colour, expected.tolerance),
             qPrintable(QStringLiteral("at %1,%2: %3, expected %4")
                            .arg(at.x()).arg(at.y()).arg(actual.name(), sample.colour.name())));
  }
}

void TestWorker::keepsColourProfile_data()
{
  QTest::addColumn<QString>("format");
  QTest::newRow("tiff") << QStringLiteral("tiff");
  QTest::newRow("jpeg") << QStringLiteral("jpeg");
  QTest::newRow("heic") << QStringLiteral("heic");
}

void TestWorker::keepsColourProfile()
{
  QFETCH(QString, format);
  QImage picture = halves(QSize(32, 16), kRed, kBlue);
  // This labels the pixels with a profile and does not change them. A profile other than the usual
  // sRGB is needed, or a converter that dropped it might go unnoticed.
  picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  QString source;
  if (format == u"heic") {
    QString skip;
    source = makeHeif(QStringLiteral("profiled.heic"), picture, &skip);
    if (source.isEmpty() && !skip.isEmpty())
      QSKIP(qPrintable(skip));
  } else {
    source = src(QStringLiteral("profiled.") + format);
    QImageWriter writer(source, format.toLatin1());
    // Fails the test outright, unlike the HEIC branch, because Qt writes these two formats without
    // an outside tool.
    QVERIFY(writer.write(picture));
  }
  QVERIFY(!source.isEmpty());

  WorkerProcess worker;
  const QString destination = out(QStringLiteral("profiled.png"));
  QCOMPARE(worker.convert(source, destination), QStringLiteral("OK"));
  const QImage result(destination);
  // Checked before the primaries, so that a lost profile is told apart from a profile that was
  // replaced by another.
  QVERIFY(result.colorSpace().isValid());
  QCOMPARE(result.colorSpace().primaries(), QColorSpace::Primaries::AdobeRgb);
}

void TestWorker::refusesBadInput_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");

  // With no content at all, the extension is the only hint left, and it must not be enough to get
  // an OK.
  for (const char *name : {"empty.tif", "empty.heic", "empty.avif", "empty.jxr", "empty.dng", "empty.jfif", "empty.cr3", "empty.nef"})
    QTest::newRow(name) << QString::fromLatin1(name) << QByteArray();

  // The same noise follows a believable header in most rows below, so the file is recognised as
  // its family and the decoder behind it is the one that has to cope with nonsense.
  const QByteArray noise = garbage(4096);
  QTest::newRow("garbled tiff") << "garbled.tif" << QByteArray("II*\0\x08\0\0\0", 8) + noise;
  QTest::newRow("garbled big-endian tiff") << "garbled2.tiff" << QByteArray("MM\0*\0\0\0\x08", 8) + noise;
  QTest::newRow("garbled jpeg xr") << "garbled.jxr" << QByteArray("II\xBC\x01\x20\0\0\0", 8) + noise;
  QTest::newRow("garbled heic") << "garbled.heic" << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) + noise;
  QTest::newRow("garbled avif") << "garbled.avif" << QByteArray("\0\0\0\x18" "ftypavif\0\0\0\0mif1avif", 24) + noise;
  QTest::newRow("garbled cr3") << "garbled.cr3" << QByteArray("\0\0\0\x18" "ftypcrx \0\0\0\x01crx isom", 24) + noise;
  QTest::newRow("garbled cr2") << "garbled.cr2" << QByteArray("II*\0\x10\0\0\0CR\x02\0\0\0\0\0", 16) + noise;
  QTest::newRow("garbled raf") << "garbled.raf" << QByteArray("FUJIFILMCCD-RAW 0201FF383501") + noise;
  QTest::newRow("garbled orf") << "garbled.orf" << QByteArray("IIRO\x08\0\0\0", 8) + noise;
  QTest::newRow("garbled rw2") << "garbled.rw2" << QByteArray("IIU\0\x08\0\0\0", 8) + noise;
  QTest::newRow("garbled jfif") << "garbled.jfif" << QByteArray("\xFF\xD8\xFF\xE0", 4) + noise;
  QTest::newRow("text named tif") << "notes.tif" << QByteArray("just some text\n");

  // Real files cut short after their first bytes.
  const QImage picture = halves(QSize(64, 32), kRed, kBlue);
  // The beginning is genuine, so this reaches further into the decoder than noise does, then runs
  // out of data.
  QTest::newRow("truncated jfif") << "cut.jfif" << jpeg(picture).left(120);
  QTest::newRow("truncated dng") << "cut.dng" << dngtest::makeLinearDng(picture).left(40);
  {
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "tiff").write(picture);
    QTest::newRow("truncated tiff") << "cut.tif" << tiff.left(24);
  }
}

// The bad and the good request go to one converter in a single write. The answers ERR and OK, in
// that order, show that a failed decode neither ends the program nor disturbs the request waiting
// behind it.
void TestWorker::refusesBadInput()
{
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  const QString source = src(name);
  QVERIFY(testenv::writeFile(source, content));

  WorkerProcess worker;
  // The bad request, then a good one: the converter keeps serving.
  const QString good = src(QStringLiteral("good.tif"));
  QVERIFY(halves(QSize(8, 8), kRed, kBlue).save(good, "tiff"));
  const QByteArray requests = (source + u'|' + out(QStringLiteral("bad.png")) + u'\n' + good + u'|'
                               + out(QStringLiteral("good.png")) + u'\n')
                                  .toUtf8();
  QCOMPARE(worker.send(requests, 2), (QStringList{QStringLiteral("ERR"), QStringLiteral("OK")}));
  // A refused request must leave neither a half-written result nor a temporary file, so the good
  // picture is the only entry.
  QCOMPARE(entries(m_out), QStringList{QStringLiteral("good.png")});
}

void TestWorker::refusesHugeHeadersQuickly_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");

  // 100000 x 100000 RGB declared, a few bytes of pixels present.
  dngtest::TiffBuilder tiff;
  // Just 64 bytes of pixels exist, while the declared size would need 100000 x 100000 x 3, or 30
  // billion bytes. The refusal has to come from the header, before memory is set aside.
  const quint32 strip = tiff.addBlob(QByteArray(64, '\x7F'));
  tiff.setFirstIfd(tiff.addIfd({
      dngtest::TiffBuilder::longs(256, {100000}),
      dngtest::TiffBuilder::longs(257, {100000}),
      dngtest::TiffBuilder::shorts(258, {8, 8, 8}),
      dngtest::TiffBuilder::shorts(259, {1}),
      dngtest::TiffBuilder::shorts(262, {2}),
      dngtest::TiffBuilder::longs(273, {strip}),
      dngtest::TiffBuilder::shorts(277, {3}),
      dngtest::TiffBuilder::longs(278, {100000}),
      dngtest::TiffBuilder::longs(279, {64}),
  }));
  QTest::newRow("tiff") << "huge.tif" << tiff.data();

  dngtest::DngOptions options;
  // The header claims 3.6 billion pixels over a picture of 4 x 4, so the raw path needs the same
  // early check as the TIFF path.
  options.declaredSize = QSize(60000, 60000);
  QTest::newRow("dng") << "huge.dng" << dngtest::makeLinearDng(halves(QSize(4, 4), Qt::red, Qt::blue), options);
}

void TestWorker::refusesHugeHeadersQuickly()
{
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  const QString source = src(name);
  QVERIFY(testenv::writeFile(source, content));

  WorkerProcess worker;
  QElapsedTimer clock;
  clock.start();
  QCOMPARE(worker.convert(source, out(QStringLiteral("huge.png"))), QStringLiteral("ERR"));
  // An ERR alone is not enough: a converter that tried to decode and failed late would give the
  // same answer. The time shows that it gave up early.
  QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
  QVERIFY(entries(m_out).isEmpty());
}

void TestWorker::refusesUnwritableDestinations_data()
{
  QTest::addColumn<QString>("situation");
  QTest::newRow("missing folder") << QStringLiteral("missing folder");
  QTest::newRow("destination is a folder") << QStringLiteral("destination is a folder");
  QTest::newRow("read-only file system") << QStringLiteral("read-only file system");
  QTest::newRow("read-only folder") << QStringLiteral("read-only folder");
}

void TestWorker::refusesUnwritableDestinations()
{
  QFETCH(QString, situation);
  const QString source = src(QStringLiteral("fine.tif"));
  QVERIFY(halves(QSize(8, 8), kRed, kBlue).save(source, "tiff"));

  QString destination;
  if (situation == u"missing folder") {
    destination = out(QStringLiteral("no/such/folder/x.png"));
  } else if (situation == u"destination is a folder") {
    destination = out(QStringLiteral("x.png"));
    QVERIFY(QDir().mkpath(destination));
  } else if (situation == u"read-only file system") {
    // The kernel lets no one create files here, not even the super-user, so unlike the read-only
    // folder this case needs no skip.
    destination = QStringLiteral("/proc/quelt-zalb-test.png");
  } else {
    if (::geteuid() == 0)
      QSKIP("permissions do not bind the super-user");
    // Takes away the right to create entries in the folder. It stays that way until cleanup()
    // restores it, which happens even if a check below fails.
    QVERIFY(QFile::setPermissions(m_out, QFile::ReadOwner | QFile::ExeOwner));
    destination = out(QStringLiteral("x.png"));
  }

  WorkerProcess worker;
  QCOMPARE(worker.convert(source, destination), QStringLiteral("ERR"));
  QVERIFY(!QFileInfo(destination).isFile());
  // The converter must not create missing parent folders, not even the first one of the path.
  QVERIFY(!QDir(out(QStringLiteral("no"))).exists());
  const QStringList left = entries(m_out);
  // Depending on the row, x.png may be the folder that the test made itself. Anything else in the
  // list would be something the converter left behind.
  QVERIFY2(left.isEmpty() || left == QStringList{QStringLiteral("x.png")}, qPrintable(left.join(u',')));
}

void TestWorker::replacesDestinationWithoutFollowingLinks()
{
  const QString source = src(QStringLiteral("fine.tif"));
  QVERIFY(halves(QSize(8, 8), kRed, kBlue).save(source, "tiff"));
  const QString precious = m_dir.path() + QStringLiteral("/precious.txt");
  QVERIFY(testenv::writeFile(precious, "keep me"));
  const QString linked = out(QStringLiteral("linked.png"));
  // The destination is a link to a file outside the output folder. Opening it for writing would
  // follow the link and overwrite that file.
  QVERIFY(QFile::link(precious, linked));
  const QString stale = out(QStringLiteral("stale.png"));
  QVERIFY(testenv::writeFile(stale, "not a png"));

  WorkerProcess worker;
  QCOMPARE(worker.convert(source, linked), QStringLiteral("OK"));
  // An ordinary file at the destination must be replaced as well; its old content is no picture,
  // so the size check below can succeed with the new one alone.
  QCOMPARE(worker.convert(source, stale), QStringLiteral("OK"));

  QCOMPARE(readFile(precious), QByteArray("keep me"));
  // The link itself has to be gone, with a regular file in its place, while the file it pointed to
  // is unchanged.
  QVERIFY(!QFileInfo(linked).isSymLink());
  QCOMPARE(QImage(linked).size(), QSize(8, 8));
  QCOMPARE(QImage(stale).size(), QSize(8, 8));
  QCOMPARE(entries(m_out), (QStringList{QStringLiteral("linked.png"), QStringLiteral("stale.png")}));
}

void TestWorker::writesDestinationWithLongestName()
{
  const QString source = src(QStringLiteral("fine.tif"));
  QVERIFY(halves(QSize(8, 8), kRed, kBlue).save(source, "tiff"));
  // 251 letters and the four characters of ".png" make 255. A temporary name formed by adding
  // anything to this one would be too long to create, so the converter cannot rely on that.
  const QString name = QString(251, u'n') + QStringLiteral(".png"); // 255 bytes, the file system's most
  WorkerProcess worker;
  QCOMPARE(worker.convert(source, out(name)), QStringLiteral("OK"));
  QCOMPARE(entries(m_out), QStringList{name});
}

void TestWorker::writesFilesForTheUserAlone()
{
  const QString source = src(QStringLiteral("fine.tif"));
  QVERIFY(halves(QSize(8, 8), kRed, kBlue).save(source, "tiff"));
  // Under this mask an ordinarily created file would get 0644 and be readable by others. The mask
  // belongs to the whole process, so it is set just while the converter starts and put back at
  // once.
  const mode_t previous = ::umask(022); // the usual umask, inherited by the converter
  WorkerProcess worker;
  ::umask(previous);
  QCOMPARE(worker.convert(source, out(QStringLiteral("private.png"))), QStringLiteral("OK"));
  struct stat info {};
  QCOMPARE(::stat(QFile::encodeName(out(QStringLiteral("private.png"))).constData(), &info), 0);
  // Reading and writing for the owner and nothing else. The mask 07777 keeps the special bits in
  // the comparison too.
  QCOMPARE(int(info.st_mode & 07777), 0600);
  // The viewer counts on the converter's own limit when it judges what is abandoned in its cache.
  QCOMPARE(kConversionTimeLimit, std::chrono::seconds(worker::kConversionTimeoutSeconds));
}

void TestWorker::answersEveryLineInOrder()
{
  const QString good = src(QStringLiteral("fine.tif"));
  QVERIFY(halves(QSize(8, 8), kRed, kBlue).save(good, "tiff"));
  // A folder with a picture's extension: it exists, so a test for existence alone would accept it
  // as a source.
  QVERIFY(QDir().mkpath(src(QStringLiteral("folder.tif"))));
  const QString req = good + u'|' + out(QStringLiteral("%1.png"));

  QByteArray lines;
  QStringList expected;
  // Adds a line and its reply together, so the two lists cannot get out of step and the number of
  // replies to wait for is known.
  auto add = [&](const QByteArray &line, const char *reply) {
    lines += line + '\n';
    expected << QString::fromLatin1(reply);
  };
  add(req.arg(1).toUtf8(), "OK");
  add("garbage without a bar", "ERR");
  // Even an empty line gets an answer. Replies carry no name, so the sender can match them to
  // requests by position alone.
  add("", "ERR");
  add("|", "ERR");
  add("|" + out(QStringLiteral("x.png")).toUtf8(), "ERR");
  add(good.toUtf8() + "|", "ERR");
  add(req.arg(2).toUtf8() + "\r", "OK"); // a Windows line end is accepted
  add(src(QStringLiteral("missing.tif")).toUtf8() + "|" + out(QStringLiteral("m.png")).toUtf8(), "ERR");
  add(src(QStringLiteral("folder.tif")).toUtf8() + "|" + out(QStringLiteral("d.png")).toUtf8(), "ERR");
  // Two megabytes in one line must give a single ERR. The rest of the line has to be passed over,
  // or its tail would be taken for another request and shift every later answer.
  add(QByteArray(2 * 1024 * 1024, 'a') + "|" + out(QStringLiteral("long.png")).toUtf8(), "ERR");
  // The last request must still work, which shows that the reader found the start of the next line
  // after the oversized one.
  add(req.arg(3).toUtf8(), "OK");

  WorkerProcess worker;
  QCOMPARE(worker.send(lines, int(expected.size())), expected);
  QCOMPARE(entries(m_out), (QStringList{QStringLiteral("1.png"), QStringLiteral("2.png"), QStringLiteral("3.png")}));
  QVERIFY(worker.isRunning());
}

// A thumbnail's request: the picture reduced to fit in the box, its
// proportions and colours kept; a smaller one is never enlarged.
void TestWorker::reducesPicturesForThumbnails_data()
{
  QTest::addColumn<QSize>("size");
  QTest::addColumn<int>("side");
  QTest::addColumn<QSize>("expected");
  // The long side becomes 256 and the other follows: 400 x 256 / 600 is 170.67, which is cut to
  // 170 and not rounded up.
  QTest::newRow("wide") << QSize(600, 400) << 256 << QSize(256, 170);
  // Here the height is the long side: 300 x 256 / 900 is 85.33, so the width becomes 85.
  QTest::newRow("tall") << QSize(300, 900) << 256 << QSize(85, 256);
  QTest::newRow("square, small box") << QSize(500, 500) << 64 << QSize(64, 64);
  QTest::newRow("smaller than the box: as it is") << QSize(100, 80) << 256 << QSize(100, 80);
}

void TestWorker::reducesPicturesForThumbnails()
{
  QFETCH(QSize, size);
  QFETCH(int, side);
  QFETCH(QSize, expected);
  const QString source = src(QStringLiteral("photo.tif"));
  QVERIFY(halves(size, kRed, kBlue).save(source, "tiff"));
  const QString destination = out(QStringLiteral("thumbnail.png"));
  WorkerProcess worker;
  // Builds the form with a leading side length, such as |256|source|destination, which
  // parsesRequestLines() checks on its own.
  const QByteArray line = '|' + QByteArray::number(side) + '|' + (source + u'|' + destination).toUtf8() + '\n';
  QCOMPARE(worker.send(line, 1), QStringList{QStringLiteral("OK")});
  QCOMPARE(entries(m_out), QStringList{QStringLiteral("thumbnail.png")});
  const QImage image(destination, "PNG");
  QCOMPARE(image.size(), expected);
  // A quarter and three quarters of the width are the middles of the two halves, where scaling
  // does not mix the colours. In a picture 256 wide these are columns 64 and 192.
  QVERIFY(closeTo(image.pixelColor(image.width() / 4, image.height() / 2), kRed, 8));
  QVERIFY(closeTo(image.pixelColor(3 * image.width() / 4, image.height() / 2), kBlue, 8));
  // The same worker still converts whole pictures.
  const QString whole = out(QStringLiteral("whole.png"));
  QCOMPARE(worker.convert(source, whole), QStringLiteral("OK"));
  // The full size must come back: the side length belongs to one request and may not be carried
  // over to the next.
  QCOMPARE(QImage(whole, "PNG").size(), size);
}

void TestWorker::exitsWhenInputEnds()
{
  const QString good = src(QStringLiteral("fine.tif"));
  QVERIFY(halves(QSize(8, 8), kRed, kBlue).save(good, "tiff"));
  WorkerProcess worker;
  QProcess &process = worker.process();
  // A last request without a line feed is still answered before the exit.
  process.write((good + u'|' + out(QStringLiteral("last.png"))).toUtf8());
  // Ends the converter's input. This is the signal to finish, and it must also count as the end of
  // the unfinished last line.
  process.closeWriteChannel();
  QVERIFY(process.waitForFinished(30000));
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(process.exitCode(), 0);
  // Exactly one answer: the end of the input must not be taken for one more, empty request, which
  // would add an ERR.
  QCOMPARE(process.readAllStandardOutput(), QByteArray("OK\n"));
  QVERIFY(QFileInfo(out(QStringLiteral("last.png"))).isFile());
}

// Runs heif-dec from the heif folder beside this test program on a freshly encoded picture, so
// that its ability to start and decode is checked without the converter in between.
void TestWorker::heifDecBesideProgram()
{
  const QString heifDec = QCoreApplication::applicationDirPath() + QStringLiteral("/heif/heif-dec");
  // A missing decoder is a failure, whereas a missing heif-enc, needed just to make the fixture,
  // leads to a skip.
  QVERIFY2(QFileInfo(heifDec).isExecutable(), qPrintable(heifDec));
  QString skip;
  const QString source = makeHeif(QStringLiteral("for-heif-dec.heic"), halves(QSize(64, 32), kRed, kBlue), &skip);
  if (source.isEmpty() && !skip.isEmpty())
    QSKIP(qPrintable(skip));
  QVERIFY(!source.isEmpty());
  const QString destination = out(QStringLiteral("decoded.png"));
  QVERIFY(runTool(heifDec, {source, destination}));
  const QImage image(destination);
  QCOMPARE(image.size(), QSize(64, 32));
  // Column 10 of 64 lies well inside the red half; the tolerance of 50 is the one used for the
  // other HEIC fixtures.
  QVERIFY(closeTo(image.pixelColor(10, 16), kRed, 50));
}

QZ_TEST_MAIN(TestWorker)
#include "tst_worker.moc"
