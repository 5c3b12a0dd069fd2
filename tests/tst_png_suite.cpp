// Every picture of the PNG test suites (tests/fixtures/png: every colour
// type and depth, transparency, background colours, interlacing, damaged
// files) through the program's own path to the screen: decoded, then drawn
// by the image element. Each must equal a plain decode of the same file
// drawn the same way, within a small tolerance, or end in the failure state.

#include "support_ui/isolated_widget_test_main.h"

#include "services/conversion/wic_converter.h"
#include "services/decode/image_decode.h"
#include "services/decode/image_loader.h"
#include "settings/settings.h"
#include "ui/image/smart_image.h"
#include "viewer/view_geometry.h"

#include <QColorSpace>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

namespace {

constexpr QRgb kGround = 0xFF0B0A0E;
constexpr int kTolerance = 3; // per channel, after two roundings

QString fixtures() { return qEnvironmentVariable("QZ_SOURCE_DIR") + QStringLiteral("/tests/fixtures/png"); }

/// Qt's own decode, turned into what the screen shows: sRGB, 8 bits a
/// channel. Qt 6.4 reads 16-bit RGB PNGs with a transparent colour wrong:
/// those are compared with the pictures make_references.py decoded alone.
QImage reference(const QString &file)
{
  const QString decodedApart = fixtures() + "/reference/" + QFileInfo(file).fileName();
  const QString path = QFileInfo::exists(decodedApart) ? decodedApart : file;
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QImage image;
  if (!reader.read(&image) || image.isNull())
    return {};
  if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb)
    image.convertToColorSpace(QColorSpace::SRgb);
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                       : QImage::Format_RGB32);
}

QImage drawn(const QImage &picture, QSize canvas, const QTransform &toCanvas, bool filtered)
{
  QImage out(canvas, QImage::Format_RGB32);
  out.fill(kGround);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing); // as the image element paints
  painter.setRenderHint(QPainter::SmoothPixmapTransform, filtered);
  painter.setTransform(toCanvas);
  painter.drawImage(QPointF(0, 0), picture);
  return out;
}

/// The number of pixels that differ by more than the tolerance.
int differingPixels(const QImage &a, const QImage &b)
{
  if (a.size() != b.size() || a.format() != QImage::Format_RGB32 || b.format() != QImage::Format_RGB32)
    return a.width() * a.height() + 1;
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = reinterpret_cast<const QRgb *>(a.constScanLine(y))[x];
      const QRgb q = reinterpret_cast<const QRgb *>(b.constScanLine(y))[x];
      differing += std::abs(qRed(p) - qRed(q)) > kTolerance || std::abs(qGreen(p) - qGreen(q)) > kTolerance ||
                   std::abs(qBlue(p) - qBlue(q)) > kTolerance;
    }
  return differing;
}

} // namespace

class TestPngSuite : public QObject
{
  Q_OBJECT

  QTemporaryDir m_dir;
  Settings m_settings;
  ImageLoader m_images;
  std::unique_ptr<WicConverter> m_converter;

private Q_SLOTS:
  void initTestCase()
  {
    QVERIFY(m_dir.isValid());
    // PNG is decoded natively: the converter is never asked to run anything.
    m_converter = std::make_unique<WicConverter>(WorkerCommand{}, m_dir.filePath("cache"), QString());
  }

  void everyPictureIsShownAsQtDecodesItOrFails_data()
  {
    QTest::addColumn<QString>("file");
    QDirIterator files(fixtures(), {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (files.hasNext()) {
      const QString file = files.next();
      if (file.contains("/reference/"))
        continue;
      QTest::newRow(qPrintable(QDir(fixtures()).relativeFilePath(file))) << file;
      ++count;
    }
    QVERIFY2(count > 150, "the PNG test suites are missing");
  }

  void everyPictureIsShownAsQtDecodesItOrFails()
  {
    QFETCH(QString, file);
    QElapsedTimer clock;
    clock.start();
    const DecodedImage decoded = decodeImageFile(file, DecodeSize::full());
    // A damaged file fails quickly (one declaring a 1 GiB chunk held Qt's reader 14 s).
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));

    SmartImage image(SmartImage::Role::Main, *m_converter, m_images, m_settings);
    image.resize(300, 220);
    image.setSource(file, file);
    QVERIFY(QTest::qWaitFor([&] { return image.status() != SmartImage::Status::Pending; }, 30000));

    if (decoded.image.isNull()) {
      // Refused (a damaged file): the failure state, never a half picture.
      QCOMPARE(image.status(), SmartImage::Status::Broken);
      QVERIFY(image.picture().isNull());
      return;
    }
    const QImage expected = reference(file);
    QVERIFY2(!expected.isNull(), "decoded a file that Qt cannot read");
    QCOMPARE(image.status(), SmartImage::Status::Shown);
    // What the painter draws exactly, whatever the file's depth.
    QVERIFY2(decoded.image.format() == QImage::Format_RGB32 ||
                 decoded.image.format() == QImage::Format_ARGB32_Premultiplied,
             qPrintable(QString::number(decoded.image.format())));
    QCOMPARE(decoded.image.size(), expected.size());

    // The image element, fitted and filtered.
    QImage shown(image.size(), QImage::Format_RGB32);
    shown.fill(kGround);
    image.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    const QTransform fitted =
        ViewGeometry::pictureToBox(expected.size(), 0, image.size(), ViewGeometry::Fit::Contain);
    const QImage wanted = drawn(expected, image.size(), fitted, true);
    const int differing = differingPixels(shown, wanted);
    if (differing && qEnvironmentVariableIsSet("QZ_DUMP")) {
      shown.save(qEnvironmentVariable("QZ_DUMP") + "/shown-" + QFileInfo(file).fileName());
      wanted.save(qEnvironmentVariable("QZ_DUMP") + "/wanted-" + QFileInfo(file).fileName());
    }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("the image element draws another picture (%1 pixels differ)")
                                            .arg(differing)));

  }
};

QZ_WIDGET_TEST_MAIN(TestPngSuite)
#include "tst_png_suite.moc"
