// The pan-and-zoom view over a real viewer state: a drag pans within the
// area's edges, the wheel zooms about the pointer within 0.1 … 30, a double
// click is left to the image area (full screen), and the picture follows
// the state's transform and turns.

#include "support/viewer_fakes.h"
#include "support_ui/isolated_widget_test_main.h"

#include "ui/image/image_view.h"
#include "ui/image/smart_image.h"
#include "ui/viewer/image_area.h"
#include "viewer/view_geometry.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

namespace {

/// A 400 x 300 picture, left half red and right half blue.
QString writeHalves(const QTemporaryDir &dir)
{
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::red);
  for (int y = 0; y < 300; ++y)
    for (int x = 200; x < 400; ++x)
      image.setPixel(x, y, qRgb(0, 0, 255));
  const QString path = dir.filePath("halves.png");
  image.save(path);
  return path;
}

struct View
{
  QTemporaryDir dir;
  ViewerHarness harness{writeHalves(dir)};
  ImageView view{*harness.state, harness.services()};

  View()
  {
    view.resize(400, 300);
    (void)QTest::qWaitFor([&] { return view.picture()->status() == SmartImage::Status::Shown; }, 10000);
  }
  QTransform transform() const { return harness->transform(); }
  void wheel(QPointF at, int angle)
  {
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
  }
};

bool near(QPointF a, QPointF b) { return QLineF(a, b).length() < 1e-6; }

} // namespace

class TestImageView : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void dragPansWithinTheEdges_data()
  {
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QPointF>("shift");
    // Zoomed twice about the centre the shift is (-200, -150), range -400 … 0, -300 … 0.
    QTest::newRow("fitted: nothing moves") << 1.0 << QPoint(50, 40) << QPointF(0, 0);
    QTest::newRow("zoomed: a small drag moves as far") << 2.0 << QPoint(50, -40) << QPointF(-150, -190);
    QTest::newRow("zoomed: dragged far right stops at the left edge")
        << 2.0 << QPoint(390, 0) << QPointF(0, -150);
    QTest::newRow("zoomed: dragged far up-left stops at the bottom-right")
        << 2.0 << QPoint(-399, -299) << QPointF(-400, -300);
  }
  void dragPansWithinTheEdges()
  {
    QFETCH(double, scale);
    QFETCH(QPoint, drag);
    QFETCH(QPointF, shift);
    View v;
    v.harness->setTransform(ViewGeometry::zoomedAbout(QTransform(), scale, QPointF(200, 150)));
    const QPoint from(200, 150);
    QTest::mousePress(&v.view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&v.view, from + drag / 2);
    QTest::mouseMove(&v.view, from + drag);
    QTest::mouseRelease(&v.view, Qt::LeftButton, {}, from + drag);
    QVERIFY2(near(QPointF(v.transform().dx(), v.transform().dy()), shift),
             qPrintable(QString("%1, %2").arg(v.transform().dx()).arg(v.transform().dy())));
    QCOMPARE(ViewGeometry::scaleOf(v.transform()), scale);
  }

  void wheelZoomsAboutThePointerWithinLimits_data()
  {
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("times");
    QTest::addColumn<double>("minScale");
    QTest::addColumn<double>("maxScale");
    QTest::newRow("one notch in") << 120 << 1 << 1.2 << 1.25;
    QTest::newRow("many notches in stop at 30") << 120 << 40 << 30.0 << 30.0;
    QTest::newRow("many notches out stop at 0.1") << -120 << 40 << 0.1 << 0.1;
  }
  void wheelZoomsAboutThePointerWithinLimits()
  {
    QFETCH(int, angle);
    QFETCH(int, times);
    QFETCH(double, minScale);
    QFETCH(double, maxScale);
    View v;
    const QPointF pointer(120, 90);
    for (int i = 0; i < times; ++i)
      v.wheel(pointer, angle);
    const double scale = ViewGeometry::scaleOf(v.transform());
    QVERIFY2(scale >= minScale - 1e-9 && scale <= maxScale + 1e-9, qPrintable(QString::number(scale)));
    if (scale >= 1) {
      // The picture point under the pointer is still under it.
      const QPointF before = ViewGeometry::viewToPicture(pointer, QSizeF(400, 300), 0, QSizeF(400, 300), {});
      const QPointF after =
          ViewGeometry::viewToPicture(pointer, QSizeF(400, 300), 0, QSizeF(400, 300), v.transform());
      QVERIFY(near(before, after));
    }
  }

  // A wheel or pinch step is a zoom gesture: the picture draws its frames
  // from the smaller copies until the gesture rests; the toolbar's zoom and a
  // drag are not.
  void gesturesMarkTheZoomUntilItRests_data()
  {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("gesture");
    QTest::newRow("wheel") << "wheel" << true;
    QTest::newRow("pinch") << "pinch" << true;
    QTest::newRow("toolbar zoom") << "toolbar" << false;
    QTest::newRow("drag while zoomed") << "drag" << false;
  }
  void gesturesMarkTheZoomUntilItRests()
  {
    QFETCH(QString, input);
    QFETCH(bool, gesture);
    View v;
    if (input == "drag") {
      v.harness->zoom(2);
      QVERIFY(QTest::qWaitFor([&] { return !v.view.picture()->zooming(); }, 5000));
    }
    const QTransform before = v.transform();
    if (input == "wheel") {
      v.wheel(QPointF(120, 90), 120);
    } else if (input == "pinch") {
      QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                                QPointF(120, 90), QPointF(120, 90), v.view.mapToGlobal(QPointF(120, 90)), 0.2,
                                QPointF());
      QApplication::sendEvent(&v.view, &pinch);
    } else if (input == "toolbar") {
      v.harness->zoom(2);
    } else {
      QTest::mousePress(&v.view, Qt::LeftButton, {}, QPoint(200, 150));
      QTest::mouseMove(&v.view, QPoint(150, 120));
      QTest::mouseRelease(&v.view, Qt::LeftButton, {}, QPoint(150, 120));
    }
    QVERIFY(v.transform() != before); // the view moved
    QCOMPARE(v.view.picture()->zooming(), gesture);
    QVERIFY(QTest::qWaitFor([&] { return !v.view.picture()->zooming(); }, 5000));
  }

  void picturePixelsFollowTheTransformAndTurns()
  {
    View v;
    QImage shot = v.view.grab().toImage();
    QCOMPARE(shot.pixelColor(100, 150), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(300, 150), QColor(Qt::blue));
    // The toolbar's zoom keeps the top-left corner: zoomed twice, the red
    // half fills the area.
    v.harness->zoom(2);
    shot = v.view.grab().toImage();
    QCOMPARE(shot.pixelColor(390, 150), QColor(Qt::red));
    v.harness->fit();
    // A quarter turn: red on top, blue below, the turned picture fitted
    // (300 x 400 in 400 x 300: 225 x 300 in the middle).
    v.harness->rotateRight();
    shot = v.view.grab().toImage();
    QCOMPARE(shot.pixelColor(200, 70), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(200, 230), QColor(Qt::blue));
    QVERIFY(shot.pixelColor(80, 150) != QColor(Qt::red)); // beside the turned picture
  }

  void doubleClickIsLeftToTheArea()
  {
    View v;
    ImageArea area(*v.harness.state, v.harness.settings);
    area.resize(400, 300);
    auto *view = new ImageView(*v.harness.state, v.harness.services());
    area.setImageContent(view);
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(200, 150));
    QVERIFY(QTest::qWaitFor([&] { return v.harness->fullScreen(); }, 5000));
  }
};

QZ_WIDGET_TEST_MAIN(TestImageView)
#include "tst_image_view.moc"
