// SmartImage, the one way a file reaches the screen: the progress ring
// while the path or the decode is pending, then the picture or the failure
// state, for a native file, a converted HEIC and damaged files; thumbnails
// decoded 160 wide and never enlarged; the previous picture kept until the
// next one is ready; the main picture first at the screen's size, then at
// full resolution without moving; pictures decoded while a key is held shown
// in passing.

#include "support/rotate_fixtures.h"
#include "support/wic_stand_ins.h"
#include "support_ui/isolated_widget_test_main.h"

#include "services/conversion/wic_converter.h"
#include "services/conversion/worker_command.h"
#include "services/decode/image_loader.h"
#include "settings/settings.h"
#include "ui/image/progress_ring.h"
#include "ui/image/smart_image.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QPainter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using wicstandin::HeifMode;
using wicstandin::Mode;

namespace {

constexpr QRgb kGround = 0xFF0B0A0E;

/// A PNG's bytes under any name (a HEIC "converted" by the stand-in heif-dec
/// is this file copied).
void writePng(const QString &path, int width, int height, QColor colour)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QVERIFY(image.save(path, "PNG"));
}

/// The widget painted on the image area's ground.
QImage shot(SmartImage &image)
{
  QImage canvas(image.size(), QImage::Format_RGB32);
  canvas.fill(kGround);
  image.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren); // no window ground
  return canvas;
}

bool whitish(QRgb pixel) { return qRed(pixel) > 100 && qGreen(pixel) > 100 && qBlue(pixel) > 100; }

/// Light pixels anywhere: the failure text or icon.
bool hasWhitishPixels(const QImage &image)
{
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (whitish(image.pixel(x, y)))
        return true;
  return false;
}

/// A photo-like picture: gradients with noise in every pixel, so that any
/// other resampling or filtering shows in the pixels drawn.
QImage textured(QSize size)
{
  QImage image(size, QImage::Format_RGB32);
  quint32 noise = 12345;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 28); // 0 … 15
      image.setPixel(x, y,
                     qRgb((x * 255 / size.width() + n) & 255, (y * 255 / size.height() + 2 * n) & 255,
                          ((x + y) / 3 + n) & 255));
    }
  return image;
}

/// The largest difference of a channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

/// The largest difference between horizontal neighbours in a rectangle:
/// how much fine detail is drawn there.
int detail(const QImage &image, const QRect &area)
{
  int largest = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x < area.right(); ++x)
      largest = std::max(largest, std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y))));
  return largest;
}

/// Decodes a flat picture of the colour in the file's name once the test
/// lets that file's decode go (never waiting more than a few seconds).
struct PerFileGate
{
  QMutex mutex;
  QHash<QString, std::shared_ptr<QSemaphore>> gates;
  QSemaphore started;

  std::shared_ptr<QSemaphore> gate(const QString &name)
  {
    QMutexLocker lock(&mutex);
    auto &found = gates[name];
    if (!found)
      found = std::make_shared<QSemaphore>();
    return found;
  }
  DecodedImage decode(const QString &path, DecodeSize)
  {
    const QString name = QFileInfo(path).baseName();
    started.release();
    gate(name)->tryAcquire(1, 5000);
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(name));
    return {image, image.size()};
  }
};

/// Counts the paints of an image that show its picture.
struct ShownPaints : QObject
{
  explicit ShownPaints(SmartImage &image) : m_image(image) { image.installEventFilter(this); }
  bool eventFilter(QObject *, QEvent *event) override
  {
    count += event->type() == QEvent::Paint && m_image.status() == SmartImage::Status::Shown;
    return false;
  }
  SmartImage &m_image;
  int count = 0;
};

} // namespace

class TestSmartImage : public QObject
{
  Q_OBJECT

  QTemporaryDir m_dir;
  Settings m_settings;
  ImageLoader m_images;
  std::unique_ptr<WicConverter> m_converter;

  QString path(const QString &name) const { return m_dir.filePath(name); }

  bool settle(SmartImage &image)
  {
    return QTest::qWaitFor([&] { return image.status() != SmartImage::Status::Pending; }, 20000);
  }

private Q_SLOTS:
  void initTestCase()
  {
    QVERIFY(m_dir.isValid());
    // HEIC goes through a slow stand-in heif-dec that copies its input; the
    // worker (for raw files) writes a partial file and answers an error.
    wicstandin::heifDec(path("bin/heif-dec"), path("heif.log"), HeifMode::SlowCopy);
    m_converter =
        std::make_unique<WicConverter>(wicstandin::worker(m_dir.path(), path("worker.log"), Mode::Partial),
                                       path("cache"), path("bin/heif-dec"));
    writePng(path("red.png"), 40, 20, Qt::red);
    writePng(path("blue.heic"), 40, 20, Qt::blue);
    testenv::writeFile(path("corrupt.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, '\x5A'));
    testenv::writeFile(path("zero.png"), {});
    testenv::writeFile(path("camera.dng"), QByteArray(300, 'r'));
    writePng(path("narrow.png"), 100, 50, Qt::green);
    writePng(path("wide.png"), 400, 200, Qt::green);
    // Converted files that vanish before their conversion.
    testenv::writeFile(path("vanished.dng"), QByteArray(300, 'r'));
    QFile::remove(path("vanished.dng"));
  }

  void ringThenPictureOrFailure_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("thumbnail");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QRgb>("centre");
    QTest::newRow("PNG, main") << "red.png" << false << true << QRgb(0xFFFF0000);
    QTest::newRow("PNG, thumbnail") << "red.png" << true << true << QRgb(0xFFFF0000);
    QTest::newRow("HEIC through the converter, main") << "blue.heic" << false << true << QRgb(0xFF0000FF);
    QTest::newRow("HEIC through the converter, thumbnail") << "blue.heic" << true << true << QRgb(0xFF0000FF);
    QTest::newRow("corrupt JPEG, main") << "corrupt.jpg" << false << false << QRgb();
    QTest::newRow("corrupt JPEG, thumbnail") << "corrupt.jpg" << true << false << QRgb();
    QTest::newRow("zero-byte PNG, main") << "zero.png" << false << false << QRgb();
    QTest::newRow("unconvertible raw, main") << "camera.dng" << false << false << QRgb();
    QTest::newRow("unconvertible raw, thumbnail") << "camera.dng" << true << false << QRgb();
    QTest::newRow("missing file, thumbnail") << "absent.png" << true << false << QRgb();
  }
  void ringThenPictureOrFailure()
  {
    QFETCH(QString, file);
    QFETCH(bool, thumbnail);
    QFETCH(bool, shown);
    QFETCH(QRgb, centre);
    // A copy of its own per row: nothing cached from another row.
    const QString source = path(QString(QTest::currentDataTag()) + "-" + file);
    if (QFileInfo::exists(path(file)))
      QVERIFY(QFile::copy(path(file), source));
    SmartImage image(thumbnail ? SmartImage::Role::Thumbnail : SmartImage::Role::Main, *m_converter, m_images,
                     m_settings);
    image.resize(thumbnail ? QSize(86, 72) : QSize(400, 200));
    image.setSource(source, source + "#0");
    QCOMPARE(image.objectName(), source + "#0");

    // A missing file fails without a decode (found missing on a pool
    // thread); anything else is pending first, with the 22 x 22 ring and
    // nothing else.
    auto *ring = image.findChild<ProgressRing *>();
    QVERIFY(ring);
    if (QFileInfo::exists(source)) {
      QCOMPARE(image.status(), SmartImage::Status::Pending);
      QVERIFY(ring->isSpinning());
      QCOMPARE(ring->size(), QSize(22, 22));
      QCOMPARE(ring->geometry().center(), image.rect().center());
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(image.status(), SmartImage::Status::Broken, 2000);
    }

    QVERIFY(settle(image));
    QVERIFY(!ring->isSpinning());
    const QImage pixels = shot(image);
    if (shown) {
      QCOMPARE(image.status(), SmartImage::Status::Shown);
      QCOMPARE(pixels.pixel(pixels.rect().center()), centre);
    } else {
      QCOMPARE(image.status(), SmartImage::Status::Broken);
      QVERIFY(image.picture().isNull());
      QVERIFY(hasWhitishPixels(pixels)); // the message or the icon
      if (thumbnail) {                   // the icon, in the middle, at 54 % white on the ground
        const QRgb middle = pixels.pixel(pixels.rect().center());
        QVERIFY2(qRed(middle) < 0xB0, "an opaque white icon instead of 54 %");
      }
    }
  }

  // The failure sentence says what is true on Linux: why the picture
  // cannot be shown, in the current language.
  void mainFailureSaysWhy_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("sentence");
    const struct
    {
      const char *file;
      UnreadableReason reason;
      const char *french, *english;
    } cases[] = {
        {"corrupt.jpg", UnreadableReason::CannotDecode, "Image illisible (fichier endommagé ou format inconnu)",
         "Unreadable image (damaged file or unknown format)"},
        {"absent.png", UnreadableReason::FileMissing, "Image illisible (fichier introuvable)",
         "Unreadable image (file missing)"},
        {"pipe.png", UnreadableReason::NotAFile, "Image illisible (ce n'est pas un fichier)",
         "Unreadable image (not a file)"},
        {"camera.dng", UnreadableReason::CannotConvert, "Image illisible (conversion impossible)",
         "Unreadable image (cannot be converted)"},
        {"vanished.dng", UnreadableReason::FileMissing, "Image illisible (fichier introuvable)",
         "Unreadable image (file missing)"},
    };
    for (const auto &c : cases) {
      QTest::addRow("%s, French", c.file) << c.file << int(c.reason) << "fr" << QString::fromUtf8(c.french);
      QTest::addRow("%s, English", c.file) << c.file << int(c.reason) << "en" << QString::fromUtf8(c.english);
    }
  }
  void mainFailureSaysWhy()
  {
    QFETCH(QString, file);
    QFETCH(int, reason);
    QFETCH(QString, lang);
    QFETCH(QString, sentence);
    if (file == "pipe.png" && !QFileInfo::exists(path(file)))
      QCOMPARE(::mkfifo(QFile::encodeName(path(file)).constData(), 0600), 0);
    m_settings.update({.lang = lang});
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.resize(900, 200);
    image.setSource(path(file), "k");
    QVERIFY(settle(image));
    QCOMPARE(image.status(), SmartImage::Status::Broken);
    QCOMPARE(int(image.failureReason()), reason);
    // The same sentence drawn by hand in white at 70 % must match.
    QImage expected(image.size(), QImage::Format_RGB32);
    expected.fill(kGround);
    {
      QPainter painter(&expected);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setFont(image.font());
      QColor white(Qt::white);
      white.setAlphaF(0.70);
      painter.setPen(white);
      painter.drawText(QRectF(image.rect()).adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                       sentence);
    }
    QCOMPARE(shot(image), expected);
    m_settings.update({.lang = QString("fr")});
  }

  void thumbnailsAreDecodedToWidthNeverEnlarged_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("100 wide stays 100") << "narrow.png" << QSize(100, 50);
    QTest::newRow("400 wide becomes 160") << "wide.png" << QSize(160, 80);
  }
  void thumbnailsAreDecodedToWidthNeverEnlarged()
  {
    QFETCH(QString, file);
    QFETCH(QSize, decoded);
    SmartImage image(SmartImage::Role::Thumbnail, *m_converter, m_images, m_settings);
    image.setSource(path(file), "k");
    QVERIFY(settle(image));
    QCOMPARE(image.picture().size(), decoded);
  }

  void previousPictureStaysUntilTheNextIsReady()
  {
    PerFileGate gate;
    ImageLoader loader([&gate](const QString &file, DecodeSize size) { return gate.decode(file, size); }, 2);
    SmartImage image(SmartImage::Role::Main, *m_converter, loader, m_settings);
    image.resize(200, 100);
    const QString red = path("red.png"), blue = path("blue.png");
    writePng(blue, 40, 20, Qt::black); // the gate decides the colour
    image.setSource(red, "red#0");
    gate.gate("red")->release();
    QVERIFY(settle(image));
    // A native file being decoded: the old picture stays as it is, no ring.
    image.setSource(blue, "blue#0");
    QVERIFY(gate.started.tryAcquire(2, 5000));
    QCOMPARE(image.status(), SmartImage::Status::Pending);
    QVERIFY(!image.converting());
    QVERIFY(!image.findChild<ProgressRing *>()->isSpinning());
    QCOMPARE(shot(image).pixel(100, 50), QRgb(0xFFFF0000));
    gate.gate("blue")->release();
    QVERIFY(settle(image));
    QCOMPARE(shot(image).pixel(100, 50), QRgb(0xFF0000FF));
  }

  // A conversion takes seconds: the old picture under the new file's name
  // would be taken for it. It is dimmed under the ring as soon as the answer
  // is late; a file converted before never dims it.
  void pictureBeingConvertedShowsTheRingOverTheOldOneDimmed()
  {
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.resize(200, 100);
    image.setSource(path("red.png"), "red#0");
    QVERIFY(settle(image));
    const QString heic = path("converting.heic");
    writePng(heic, 40, 20, Qt::blue);
    image.setSource(heic, heic + "#0"); // the slow heif-dec keeps it pending
    QCOMPARE(image.status(), SmartImage::Status::Pending);
    QTRY_VERIFY(image.converting());
    auto *ring = image.findChild<ProgressRing *>();
    QVERIFY(ring->isSpinning());
    QCOMPARE(ring->geometry().center(), image.rect().center());
    const QImage during = shot(image);
    const QRgb corner = during.pixel(10, 10); // away from the ring
    QVERIFY2(qRed(corner) > 0x40 && qRed(corner) < 0xA0 && qGreen(corner) < 0x20,
             qPrintable(QString::number(corner, 16)));
    QVERIFY(settle(image));
    QVERIFY(!image.converting());
    QVERIFY(!ring->isSpinning());
    QCOMPARE(shot(image).pixel(10, 10), QRgb(0xFF0000FF));

    // Back to it after another picture: its conversion is known, and the
    // red picture is never dimmed on the way.
    image.setSource(path("red.png"), "red#1");
    QVERIFY(settle(image));
    bool dimmed = false;
    connect(&image, &SmartImage::updated, &image, [&] { dimmed = dimmed || image.converting(); });
    image.setSource(heic, heic + "#1");
    QVERIFY(settle(image));
    QTest::qWait(150); // past the moment the ring would have come
    QVERIFY(!dimmed && !image.converting());
    QCOMPARE(shot(image).pixel(10, 10), QRgb(0xFF0000FF));
  }

  // Stepping away and back to a cached large picture while its copy at the
  // size on screen is being made: the copies of the picture went with the
  // step; the job that ends must not reach for them.
  void screenCopyAfterSteppingBackToTheSamePicture()
  {
    const QString big = path("big-green.png");
    writePng(big, 1000, 500, Qt::green);
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.setScreenDecodeSize(DecodeSize::withinBox(QSize(2000, 2000)));
    image.resize(700, 350);
    image.setSource(big, "big#0");
    QVERIFY(QTest::qWaitFor([&] { return image.hasReducedCopies(); }, 10000));

    // The copies' pool held, one thread: its jobs run in order once let go.
    QThreadPool *pool = &pictureCopiesPool();
    const int threads = pool->maxThreadCount();
    QVERIFY(pool->waitForDone(10000)); // no other thread of the pool still busy
    pool->setMaxThreadCount(1);
    QSemaphore hold;
    QSemaphore holding;
    pool->start([&hold, &holding] {
      holding.release();
      hold.tryAcquire(1, 10000);
    });
    // Only once the holder runs: a job queued later at a higher priority
    // would otherwise be taken before it.
    QVERIFY(holding.tryAcquire(1, 10000));
    shot(image); // asks for the copy at 0.7: queued
    image.setViewTransform(QTransform::fromScale(0.8, 0.8));
    shot(image); // and for the one at 0.56, after it
    image.setSource(path("red.png"), "red#0");
    QVERIFY(QTest::qWaitFor([&] { return image.status() == SmartImage::Status::Shown; }, 10000));
    image.setSource(big, "big#1"); // the same picture, from the loader's cache
    QCOMPARE(image.status(), SmartImage::Status::Shown);
    QVERIFY(!image.hasReducedCopies());
    hold.release();
    QVERIFY(QTest::qWaitFor([&] { return image.hasReducedCopies(); }, 10000));
    QVERIFY(pool->waitForDone(10000));
    pool->setMaxThreadCount(threads);
    QTest::qWait(50);
    QCOMPARE(shot(image).pixel(350, 175), QColor(Qt::green).rgb());
  }

  // What the first frame shows is what stays while the view rests: the
  // halved copies and the copy at the size on screen that follow it are the
  // same pixels, drawn faster.
  void firstFrameIsWhatStays_data()
  {
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<int>("turns");
    // A 1000 x 600 picture, decoded whole.
    QTest::newRow("0.92 (a maximised window)") << QSize(920, 552) << 0;
    QTest::newRow("0.7") << QSize(700, 420) << 0;
    QTest::newRow("0.55") << QSize(550, 330) << 0;
    QTest::newRow("0.7, turned a quarter") << QSize(420, 700) << 1;
  }
  void firstFrameIsWhatStays()
  {
    QFETCH(QSize, widget);
    QFETCH(int, turns);
    const QString file = path(QStringLiteral("stays-%1.png").arg(QTest::currentDataTag()));
    QVERIFY(textured(QSize(1000, 600)).save(file));
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.setScreenDecodeSize(DecodeSize::withinBox(QSize(2000, 2000))); // no full-resolution step
    image.resize(widget);
    image.setTurns(turns);
    image.show();
    QVERIFY(QTest::qWaitForWindowExposed(&image));
    // The first frame, grabbed as the picture is shown, before anything else runs.
    QImage first;
    connect(&image, &SmartImage::updated, &image, [&] {
      if (first.isNull() && image.status() == SmartImage::Status::Shown)
        first = shot(image);
    });
    image.setSource(file, file);
    QVERIFY(QTest::qWaitFor([&] { return !first.isNull(); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return image.hasReducedCopies(); }, 10000));
    QTest::qWait(50); // a repaint the copies asked for
    shot(image);      // asks for the copy at the size on screen
    QVERIFY(QTest::qWaitFor([&] { return image.hasScreenCopy(); }, 10000));
    const QImage settled = shot(image);
    QVERIFY2(largestDifference(first, settled) <= 1,
             qPrintable(QString::number(largestDifference(first, settled))));
    QVERIFY(detail(settled, settled.rect().adjusted(30, 30, -30, -30)) > 20); // the picture, not a flat box
  }

  // The full resolution swapped in for the screen-size picture changes no
  // pixel while the view has the screen-size picture's pixels or fewer.
  void fullResolutionChangesNothingOnScreen_data()
  {
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("turns");
    // A 1300 x 800 picture, first decoded within 600 x 400 (600 x 369),
    // drawn in 500 x 300: fitted at 0.81 of the screen-size picture.
    QTest::newRow("fitted") << QSize(500, 300) << 1.0 << 0;
    QTest::newRow("fitted, turned a quarter (0.67)") << QSize(500, 400) << 1.0 << 1;
    QTest::newRow("zoomed out") << QSize(500, 300) << 0.7 << 0;
    QTest::newRow("zoomed in a little") << QSize(500, 300) << 1.2 << 0;
  }
  void fullResolutionChangesNothingOnScreen()
  {
    QFETCH(QSize, widget);
    QFETCH(double, zoom);
    QFETCH(int, turns);
    const QString file = path(QStringLiteral("swap-%1.png").arg(QTest::currentDataTag()));
    QVERIFY(textured(QSize(1300, 800)).save(file));
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.setScreenDecodeSize(DecodeSize::withinBox(QSize(600, 400)));
    image.resize(widget);
    image.setTurns(turns);
    image.setViewTransform(QTransform::fromScale(zoom, zoom));
    image.show();
    QVERIFY(QTest::qWaitForWindowExposed(&image));
    // The first frame, grabbed as the screen-size picture is shown.
    QImage before;
    QSize shownSize;
    connect(&image, &SmartImage::updated, &image, [&] {
      if (before.isNull() && image.status() == SmartImage::Status::Shown) {
        before = shot(image);
        shownSize = image.picture().size();
      }
    });
    image.setSource(file, file);
    QVERIFY(QTest::qWaitFor([&] { return !before.isNull(); }, 10000));
    QCOMPARE(shownSize, QSize(600, 369));
    QVERIFY(QTest::qWaitFor([&] { return image.picture().size() == image.pictureFullSize(); }, 10000));
    QVERIFY(image.hasReducedCopies());
    const QImage after = shot(image);
    QVERIFY2(largestDifference(before, after) <= 1,
             qPrintable(QString::number(largestDifference(before, after))));
    QVERIFY(QTest::qWaitFor([&] { return image.hasScreenCopy(); }, 10000));
    const QImage settled = shot(image);
    QVERIFY2(largestDifference(before, settled) <= 1,
             qPrintable(QString::number(largestDifference(before, settled))));
  }

  // Zoomed past the screen-size picture's pixels, the full resolution is
  // what is drawn: a one-pixel checkerboard that the screen-size picture
  // averages to grey shows.
  void zoomedPastTheScreenSizePictureShowsTheFullResolution()
  {
    const QString file = path("checker.png");
    QImage picture(1600, 1000, QImage::Format_RGB32);
    picture.fill(qRgb(128, 128, 128));
    for (int y = 400; y < 600; ++y)
      for (int x = 700; x < 900; ++x)
        picture.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    QVERIFY(picture.save(file));
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.setScreenDecodeSize(DecodeSize::withinBox(QSize(400, 400)));
    image.resize(400, 250);
    image.setSource(file, file);
    QVERIFY(QTest::qWaitFor([&] { return image.status() == SmartImage::Status::Shown; }, 10000));
    const QRect centre(180, 110, 40, 30);
    QVERIFY(detail(shot(image), centre) < 40); // grey: the screen-size picture
    // Four times the fitted 0.25: one full-resolution pixel per pixel.
    image.setViewTransform(QTransform(4, 0, 0, 4, -600, -375));
    QVERIFY(QTest::qWaitFor([&] { return image.picture().size() == QSize(1600, 1000); }, 10000));
    QVERIFY(detail(shot(image), centre) > 200);
  }

  // During a zoom gesture a frame is drawn from the copy just smaller than
  // its size on screen; once the gesture rests, from the larger one. Fine
  // stripes two pixels wide survive one halving, not two.
  void zoomGestureDrawsFromTheSmallerCopyUntilItRests_data()
  {
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<double>("zoom");
    QTest::newRow("fitted at 0.4") << QSize(800, 400) << 1.0;
    QTest::newRow("fitted at 0.2, zoomed twice") << QSize(400, 200) << 2.0;
  }
  void zoomGestureDrawsFromTheSmallerCopyUntilItRests()
  {
    QFETCH(QSize, widget);
    QFETCH(double, zoom);
    const QString file = path("stripes.png");
    if (!QFileInfo::exists(file)) {
      QImage stripes(2000, 1000, QImage::Format_RGB32);
      for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
          stripes.setPixel(x, y, (x / 2) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
      QVERIFY(stripes.save(file));
    }
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.setScreenDecodeSize(DecodeSize::withinBox(QSize(4000, 4000)));
    image.resize(widget);
    image.setSource(file, QString(QTest::currentDataTag()));
    QVERIFY(QTest::qWaitFor([&] { return image.hasReducedCopies(); }, 10000));
    const QPointF centre(widget.width() / 2.0, widget.height() / 2.0);
    image.setViewTransform(QTransform(zoom, 0, 0, zoom, centre.x() * (1 - zoom), centre.y() * (1 - zoom)));
    const QRect middle(widget.width() / 2 - 40, widget.height() / 2 - 20, 80, 40);
    QVERIFY(detail(shot(image), middle) > 60); // at rest: the stripes show

    image.noteZoomGesture();
    QVERIFY(image.zooming());
    QVERIFY(detail(shot(image), middle) < 8); // the smaller copy: grey
    QVERIFY(QTest::qWaitFor([&] { return !image.zooming(); }, 5000));
    QVERIFY(detail(shot(image), middle) > 60);
  }

  void aNewKeyReadsTheFileAgain()
  {
    const QString file = path("rewritten.png");
    writePng(file, 40, 20, Qt::red);
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.resize(200, 100);
    image.setSource(file, file + "#0");
    QVERIFY(settle(image));
    // Rewritten (as a saved rotation does) with the same size and time.
    const QDateTime time = QFileInfo(file).lastModified();
    writePng(file, 40, 20, Qt::blue);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime));
    f.close();
    m_images.clear();
    image.setSource(file, file + "#0"); // same key: nothing happens
    QCOMPARE(image.status(), SmartImage::Status::Shown);
    image.setSource(file, file + "#1");
    QVERIFY(QTest::qWaitFor([&] { return shot(image).pixel(100, 50) == 0xFF0000FF; }, 10000));
  }

  void aLateAnswerForAKeyNoLongerShownIsDropped()
  {
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.resize(200, 100);
    const QString heic = path("late.heic");
    writePng(heic, 40, 20, Qt::blue);
    image.setSource(heic, heic + "#0");      // slow conversion
    image.setSource(path("red.png"), "red"); // wins
    QVERIFY(settle(image));
    QTest::qWait(900); // the conversion ends meanwhile
    QCOMPARE(shot(image).pixel(100, 50), QRgb(0xFFFF0000));
    QCOMPARE(image.objectName(), QString("red"));
  }

  void screenSizeFirstThenFullResolutionInPlace()
  {
    // Left half red, right half blue: the edge must stay where it is when
    // the full resolution replaces the screen-size picture.
    const QString file = path("halves.png");
    QImage halves(800, 400, QImage::Format_RGB32);
    halves.fill(Qt::red);
    QPainter(&halves).fillRect(400, 0, 400, 400, Qt::blue);
    QVERIFY(halves.save(file));
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.setScreenDecodeSize(DecodeSize::withinBox(QSize(200, 200)));
    image.resize(300, 150);
    image.setSource(file, "halves");
    QVERIFY(QTest::qWaitFor([&] { return image.status() == SmartImage::Status::Shown; }, 10000));
    QCOMPARE(image.picture().size(), QSize(200, 100));
    QCOMPARE(image.pictureFullSize(), QSize(800, 400));
    const QImage before = shot(image);
    QVERIFY(QTest::qWaitFor([&] { return image.picture().size() == QSize(800, 400); }, 10000));
    const QImage after = shot(image);
    for (const int x : {10, 145, 155, 290}) {
      QCOMPARE(after.pixel(x, 75), before.pixel(x, 75));
      QCOMPARE(after.pixel(x, 75), x < 150 ? QRgb(0xFFFF0000) : QRgb(0xFF0000FF));
    }
  }

  void aPictureDrawnSmallerIsRepaintedOnceFromItsCopyAtScreenSize()
  {
    // Drawn at 0.7 of its size: the first frame filters the picture itself;
    // the halved copies that follow change nothing on screen, the copy at the
    // size on screen does (drawn 1:1). One more paint, not two.
    const QString file = path("smaller.png");
    writePng(file, 1000, 500, Qt::green);
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.setScreenDecodeSize(DecodeSize::withinBox(QSize(2000, 2000))); // no full-resolution step
    image.resize(700, 350);
    ShownPaints paints(image);
    image.show();
    QVERIFY(QTest::qWaitForWindowExposed(&image));
    image.setSource(file, "smaller");
    QVERIFY(QTest::qWaitFor([&] { return paints.count > 0; }, 10000));
    QTest::qWait(400);
    QCOMPARE(paints.count, 2);
    QCOMPARE(shot(image).pixel(350, 175), QColor(Qt::green).rgb());
  }

  void heldKeyShowsEarlierPicturesInPassing_data()
  {
    QTest::addColumn<bool>("currentFirst");
    QTest::newRow("earlier picture ends first: shown meanwhile") << false;
    QTest::newRow("current ends first: the earlier one never covers it") << true;
  }
  void heldKeyShowsEarlierPicturesInPassing()
  {
    QFETCH(bool, currentFirst);
    PerFileGate gate;
    ImageLoader loader([&gate](const QString &file, DecodeSize size) { return gate.decode(file, size); }, 2);
    const QString red = path("red.png"), lime = path("lime.png"), blue = path("blue.png");
    for (const QString &file : {lime, blue})
      writePng(file, 40, 20, Qt::black); // the gate decides the colour
    SmartImage image(SmartImage::Role::Main, *m_converter, loader, m_settings);
    image.resize(200, 100);
    image.setSource(red, "red");
    gate.gate("red")->release();
    QVERIFY(QTest::qWaitFor([&] { return image.status() == SmartImage::Status::Shown; }, 5000));

    image.setSource(lime, "lime"); // running on one thread
    QVERIFY(gate.started.tryAcquire(2, 5000));
    image.setSource(blue, "blue"); // a step further: running on the other
    QVERIFY(gate.started.tryAcquire(1, 5000));
    if (currentFirst) {
      gate.gate("blue")->release();
      QVERIFY(QTest::qWaitFor([&] { return image.status() == SmartImage::Status::Shown; }, 5000));
      gate.gate("lime")->release();
      QTest::qWait(100);
      QCOMPARE(shot(image).pixel(100, 50), QRgb(0xFF0000FF));
    } else {
      gate.gate("lime")->release();
      QVERIFY(QTest::qWaitFor([&] { return shot(image).pixel(100, 50) == 0xFF00FF00; }, 5000));
      QCOMPARE(image.status(), SmartImage::Status::Pending); // the current one is still to come
      QCOMPARE(image.objectName(), QString("blue"));
      gate.gate("blue")->release();
      QVERIFY(QTest::qWaitFor([&] { return image.status() == SmartImage::Status::Shown; }, 5000));
      QCOMPARE(shot(image).pixel(100, 50), QRgb(0xFF0000FF));
    }
  }

  // Pictures that follow each other quickly (a held key) come at half the
  // screen's size, turned as the file says; once the steps stop, the
  // screen-size picture replaces the last one. A step after a pause comes at
  // screen size at once.
  void quickStepsShowHalfTheScreenSizeThenTheScreenSize_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("orientation"); // EXIF, JPEG only; -1: a PNG
    QTest::addColumn<QSize>("passing");
    QTest::addColumn<QSize>("screen");
    // Stored 800 x 400; the screen box is 400 x 400, the passing box 200 x 200.
    QTest::newRow("JPEG") << "plain.jpg" << 1 << QSize(200, 100) << QSize(400, 200);
    QTest::newRow("JPEG turned a quarter") << "turned.jpg" << 6 << QSize(100, 200) << QSize(200, 400);
    QTest::newRow("PNG") << "quick.png" << -1 << QSize(200, 100) << QSize(400, 200);
  }
  void quickStepsShowHalfTheScreenSizeThenTheScreenSize()
  {
    QFETCH(QString, name);
    QFETCH(int, orientation);
    QFETCH(QSize, passing);
    QFETCH(QSize, screen);
    const QString file = path(name);
    const QImage picture = rotatefixtures::pattern(800, 400);
    if (orientation < 0)
      QVERIFY(picture.save(file, "PNG"));
    else
      testenv::writeFile(file, rotatefixtures::withSegments(
                                   rotatefixtures::encodeJpeg(picture, 90, 2),
                                   rotatefixtures::exifSegment(rotatefixtures::exifTiff(orientation, "QZ"))));
    ImageLoader loader; // nothing cached from other tests
    SmartImage image(SmartImage::Role::Main, *m_converter, loader, m_settings);
    image.setScreenDecodeSize(DecodeSize::withinBox(QSize(400, 400)));
    QCOMPARE(image.passingDecodeSize(), DecodeSize::withinBox(QSize(200, 200)));
    image.resize(400, 400);
    QList<QSize> shown;
    connect(&image, &SmartImage::updated, this, [&] {
      if (image.status() == SmartImage::Status::Shown && (shown.isEmpty() || shown.last() != image.picture().size()))
        shown << image.picture().size();
    });
    image.setSource(path("red.png"), "red");
    image.setSource(file, "quick"); // a step right after the one before
    QVERIFY(QTest::qWaitFor([&] { return shown.contains(screen); }, 10000));
    QCOMPARE(shown.first(), passing);
    QCOMPARE(shown.indexOf(passing) < shown.indexOf(screen), true);
    QCOMPARE(image.pictureFullSize(), orientation == 6 ? QSize(400, 800) : QSize(800, 400));
    // The screen-size picture is the file's, turned as it says.
    const QImage expected = picture.transformed(QTransform().rotate(orientation == 6 ? 90 : 0))
                                .scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(rotatefixtures::meanDifference(image.picture(), expected) < 6,
             qPrintable(QString::number(rotatefixtures::meanDifference(image.picture(), expected))));

    // After a pause, the next step is decoded at screen size straight away.
    shown.clear();
    QTest::qWait(int(SmartImage::kPassingGap.count()) + 50);
    image.setSource(path("wide.png"), "wide"); // 400 x 200: its screen size is its full size
    QVERIFY(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000));
    QCOMPARE(shown.first(), QSize(400, 200));
  }

  // A 10-bit HEIC with transparency (as cameras and the HEIF conformance
  // files hold): heif-dec writes a 16-bit PNG with alpha, our converter a
  // PNG of its own; either way the picture on screen is the file's, its
  // colours and its transparency, never a flat box.
  void tenBitHeicWithAlphaIsShownAsItIs_data()
  {
    QTest::addColumn<bool>("throughHeifDec");
    QTest::newRow("heif-dec") << true;
    QTest::newRow("our converter") << false;
  }
  void tenBitHeicWithAlphaIsShownAsItIs()
  {
    QFETCH(bool, throughHeifDec);
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString heifDec = appDir + "/heif/heif-dec", workerProgram = appDir + "/quelt_zalb_worker";
    const QString encoder = QStandardPaths::findExecutable("heif-enc");
    if (encoder.isEmpty() || !QFileInfo::exists(heifDec) || !QFileInfo::exists(workerProgram))
      QSKIP("needs libheif's heif-enc, heif/heif-dec and quelt_zalb_worker beside the tests");
    // Left half opaque orange, right half blue at half opacity, 16 bits a channel.
    const QString png = path("ten-bit-source.png");
    QImage source(96, 64, QImage::Format_RGBA64);
    for (int y = 0; y < source.height(); ++y)
      for (int x = 0; x < source.width(); ++x)
        source.setPixelColor(x, y, x < 48 ? QColor(240, 140, 20) : QColor(20, 60, 230, 128));
    QVERIFY(source.save(png));
    const QString heic = path(throughHeifDec ? "ten-bit-a.heic" : "ten-bit-b.heic");
    QProcess encode;
    encode.start(encoder, {"-b", "10", "-q", "95", png, "-o", heic});
    QVERIFY(encode.waitForFinished(60000));
    QCOMPARE(encode.exitCode(), 0);

    WicConverter converter(linuxWorkerCommand(appDir), path(throughHeifDec ? "cache-a" : "cache-b"),
                           throughHeifDec ? heifDec : path("no-heif-dec"));
    SmartImage image(SmartImage::Role::Main, converter, m_images, m_settings);
    image.resize(96, 64);
    image.setSource(heic, heic);
    QVERIFY(QTest::qWaitFor([&] { return image.status() != SmartImage::Status::Pending; }, 60000));
    QCOMPARE(image.status(), SmartImage::Status::Shown);
    QCOMPARE(image.picture().size(), QSize(96, 64));
    const QImage pixels = shot(image);
    const auto near = [](QRgb pixel, QRgb wanted) {
      return std::abs(qRed(pixel) - qRed(wanted)) < 24 && std::abs(qGreen(pixel) - qGreen(wanted)) < 24 &&
             std::abs(qBlue(pixel) - qBlue(wanted)) < 24;
    };
    const QRgb opaque = pixels.pixel(20, 32), translucent = pixels.pixel(76, 32);
    QVERIFY2(near(opaque, qRgb(240, 140, 20)), qPrintable(QString::number(opaque, 16)));
    // Half blue over the ground.
    const QRgb over = qRgb((20 + qRed(kGround)) / 2, (60 + qGreen(kGround)) / 2, (230 + qBlue(kGround)) / 2);
    QVERIFY2(near(translucent, over), qPrintable(QString::number(translucent, 16)));
  }

  void aWidgetGoneBeforeItsAnswerIsNoCrash()
  {
    const QString heic = path("gone.heic");
    writePng(heic, 40, 20, Qt::blue);
    auto *image = new SmartImage(SmartImage::Role::Thumbnail, *m_converter, m_images, m_settings);
    image->setSource(heic, heic + "#0");
    delete image;
    QFuture<std::optional<QString>> sameAnswer = m_converter->displayPath(heic, ConversionPriority::Current);
    QVERIFY(testenv::waitForFuture(sameAnswer));
    QTest::qWait(50);
  }
};

QZ_WIDGET_TEST_MAIN(TestSmartImage)
#include "tst_smart_image.moc"
