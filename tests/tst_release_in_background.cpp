// Pictures let go of by the interface thread are released later, on another
// thread; small ones at once. A picture still used elsewhere stays intact.

#include "support/isolated_test_main.h"

#include "core/release_in_background.h"

#include <QElapsedTimer>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

class TestReleaseInBackground : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void largePicturesGoLaterSmallOnesAtOnce()
  {
    QImage large(2000, 1000, QImage::Format_RGB32); // 8 MB: its own mapping
    large.fill(Qt::green);
    QImage small(100, 100, QImage::Format_RGB32);
    small.fill(Qt::green);

    releaseInBackground({QImage(small)});
    QVERIFY(small.isDetached()); // released in the call

    QElapsedTimer clock;
    clock.start();
    releaseInBackground({QImage(large)});
    QVERIFY(!large.isDetached()); // held for the frame being painted
    QVERIFY(QTest::qWaitFor([&] { return large.isDetached(); }, 2000));
    QVERIFY2(clock.elapsed() >= 40, "released beside the frame");
    QCOMPARE(large.pixelColor(1999, 999), QColor(Qt::green)); // the user's copy intact
  }

  void fromAnotherThreadOrOnDemandAtOnce()
  {
    QImage large(2000, 1000, QImage::Format_RGB32);
    QtConcurrent::run([copy = large]() mutable { releaseInBackground({std::move(copy)}); }).waitForFinished();
    QVERIFY(QTest::qWaitFor([&] { return large.isDetached(); }, 2000));

    releaseInBackground({QImage(large)});
    waitForBackgroundReleases(); // without the event loop
    QVERIFY(large.isDetached());
  }
};

QZ_TEST_MAIN(TestReleaseInBackground)
#include "tst_release_in_background.moc"
