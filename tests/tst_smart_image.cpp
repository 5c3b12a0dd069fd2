// SmartImage, the one way a file reaches the screen: the progress ring
// while the path or the decode is pending, then the picture or the failure
// state, for a native file, a converted HEIC and damaged files; thumbnails
// decoded 160 wide and never enlarged; the previous picture kept until the
// next one is ready; the main picture first at the screen's size, then at
// full resolution without moving; pictures decoded while a key is held shown
// in passing.

#include "support/wic_stand_ins.h"
#include "support_ui/isolated_widget_test_main.h"

#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "settings/settings.h"
#include "ui/image/progress_ring.h"
#include "ui/image/smart_image.h"

#include <QFile>
#include <QMutex>
#include <QPainter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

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

    // A missing file fails at once; anything else is pending first, with
    // the 22 x 22 ring and nothing else.
    auto *ring = image.findChild<ProgressRing *>();
    QVERIFY(ring);
    if (QFileInfo::exists(source)) {
      QCOMPARE(image.status(), SmartImage::Status::Pending);
      QVERIFY(ring->isSpinning());
      QCOMPARE(ring->size(), QSize(22, 22));
      QCOMPARE(ring->geometry().center(), image.rect().center());
    } else {
      QCOMPARE(image.status(), SmartImage::Status::Broken);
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

  void mainFailureSpeaksTheLanguage_data()
  {
    QTest::addColumn<QString>("lang");
    QTest::newRow("French") << "fr";
    QTest::newRow("English") << "en";
  }
  void mainFailureSpeaksTheLanguage()
  {
    QFETCH(QString, lang);
    m_settings.update({.lang = lang});
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.resize(900, 200);
    image.setSource(path("corrupt.jpg"), "k");
    QVERIFY(settle(image));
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
                       lang == "fr" ? "Image illisible (installez l'extension Windows de ce format)"
                                    : "Unreadable image (install the Windows extension for this format)");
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
    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.resize(200, 100);
    image.setSource(path("red.png"), "red#0");
    QVERIFY(settle(image));
    // A fresh conversion: the slow heif-dec keeps it pending for a while.
    const QString heic = path("gapless.heic");
    writePng(heic, 40, 20, Qt::blue);
    image.setSource(heic, heic + "#0");
    QCOMPARE(image.status(), SmartImage::Status::Pending);
    QVERIFY(!image.findChild<ProgressRing *>()->isSpinning()); // no ring over the old picture
    QCOMPARE(shot(image).pixel(100, 50), QRgb(0xFFFF0000));
    QVERIFY(settle(image));
    QCOMPARE(shot(image).pixel(100, 50), QRgb(0xFF0000FF));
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

  void aWidgetGoneBeforeItsAnswerIsNoCrash()
  {
    const QString heic = path("gone.heic");
    writePng(heic, 40, 20, Qt::blue);
    auto *image = new SmartImage(SmartImage::Role::Thumbnail, *m_converter, m_images, m_settings);
    image->setSource(heic, heic + "#0");
    delete image;
    QFuture<std::optional<QString>> sameAnswer = m_converter->displayPath(heic);
    QVERIFY(testenv::waitForFuture(sameAnswer));
    QTest::qWait(50);
  }
};

QZ_WIDGET_TEST_MAIN(TestSmartImage)
#include "tst_smart_image.moc"
