// What the program's start-up sets once, before any thread runs: the image
// readers' allocation limit that the picture bound needs. A rotation of a
// large photo must not depend on some decode having run first.

#include "support_ui/isolated_widget_test_main.h"

#include "services/decode/image_limits.h"
#include "services/rotation/rotate_error.h"
#include "services/rotation/rotate_on_disk.h"
#include "ui/app/main_window.h"

#include <QImage>
#include <QImageReader>

class TestStartUpLimits : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void largePhotoTurnsWithNoDecodeBefore()
  {
    QVERIFY(QImageReader::allocationLimit() < kImageAllocationLimitMb); // Qt's own default
    prepareApplication();
    QCOMPARE(QImageReader::allocationLimit(), kImageAllocationLimitMb);

    // 8200 x 8200 in 32 bits: 269 MB decoded, over Qt's default 256 MB.
    const QString path = testenv::root() + "/large.png";
    {
      QImage photo(8200, 8200, QImage::Format_RGB32);
      photo.fill(Qt::darkGreen);
      photo.setPixel(0, 0, qRgb(255, 0, 0)); // top-left, turned to the top-right
      QVERIFY(photo.save(path, "PNG"));
    }
    try {
      rotateFileNow(path, 1);
    } catch (const RotateError &error) {
      QFAIL(qPrintable(error.message()));
    }
    QImageReader reader(path);
    QImage turned;
    QVERIFY2(reader.read(&turned), qPrintable(reader.errorString()));
    QCOMPARE(turned.pixel(8199, 0), qRgb(255, 0, 0));
  }
};

QZ_WIDGET_TEST_MAIN(TestStartUpLimits)
#include "tst_start_up_limits.moc"
