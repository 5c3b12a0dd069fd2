// The image area's maths: placing a turned picture, zooming about a point,
// keeping the content on the area's edges, mapping view to picture and back,
// and choosing the reduced copy to paint from.

#include "support/isolated_test_main.h"

#include "viewer/view_geometry.h"

using namespace ViewGeometry;

namespace {
// Scales such as 84/90 have no exact binary value, so points count as equal within a millionth of
// a unit on each axis.
bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6; }
bool near(QRectF a, QRectF b)
{
  // Comparing two opposite corners covers position and size together; an empty QRectF compares as
  // both corners at 0,0.
  return near(a.topLeft(), b.topLeft()) && near(a.bottomRight(), b.bottomRight());
}
} // namespace

class TestViewGeometry : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // Contain uses the smaller of the two side ratios and cover the larger, and the result is
  // centred, which gives a negative offset where the picture overhangs the box.
  void placedRectContainsOrCovers_data()
  {
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<bool>("cover");
    QTest::addColumn<QRectF>("expected");
    // The ratios are 0.5 and 1. The smaller gives 100 x 50, and the 50 units left over in height
    // are split into 25 above and below.
    QTest::newRow("wide in square, contain")
        << QSizeF(200, 100) << QSizeF(100, 100) << false << QRectF(0, 25, 100, 50);
    QTest::newRow("tall in wide, contain")
        << QSizeF(100, 400) << QSizeF(800, 200) << false << QRectF(375, 0, 50, 200);
    // The ratios are 10 and 5; fitting may enlarge, so the picture becomes 50 x 50 with 25 free on
    // either side.
    QTest::newRow("small picture is enlarged to fit")
        << QSizeF(10, 10) << QSizeF(100, 50) << false << QRectF(25, 0, 50, 50);
    // The height needs 84/90, about 0.93, and the width only 86/160, about 0.54. Cover takes the
    // larger, so the width is about 149.3 and x about -31.7.
    QTest::newRow("wide in thumbnail box, cover")
        << QSizeF(160, 90) << QSizeF(86, 84) << true
        << QRectF((86 - 160 * 84.0 / 90) / 2, 0, 160 * 84.0 / 90, 84);
    // Twice the size fills the width; the height is then 800 in a box of 100, so 350 hang over at
    // the top and at the bottom.
    QTest::newRow("tall in wide, cover")
        << QSizeF(100, 400) << QSizeF(200, 100) << true << QRectF(0, -350, 200, 800);
    // A side of 0 would lead to a division by zero, so an empty input on either side has to give
    // an empty rectangle.
    QTest::newRow("empty picture") << QSizeF(0, 10) << QSizeF(100, 100) << false << QRectF();
    QTest::newRow("empty box") << QSizeF(10, 10) << QSizeF(0, 100) << true << QRectF();
  }
  void placedRectContainsOrCovers()
  {
    QFETCH(QSizeF, picture);
    QFETCH(QSizeF, box);
    QFETCH(bool, cover);
    QFETCH(QRectF, expected);
    const QRectF placed = placedRect(picture, box, cover ? Fit::Cover : Fit::Contain);
    QVERIFY2(
        near(placed, expected),
        qPrintable(
            QString("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
  }

  // Where the picture's corners land in the box for every turn: a layout
  // rotation, so odd turns fit the swapped size.
  void turnedPictureCornersLand_data()
  {
    QTest::addColumn<qint64>("turns");
    QTest::addColumn<QPointF>("topLeftLands");
    QTest::addColumn<QRectF>("bounds");
    // A 400 x 200 picture in a 400 x 400 box.
    QTest::newRow("no turn") << qint64(0) << QPointF(0, 100) << QRectF(0, 100, 400, 200);
    // Turned, the picture measures 200 x 400 and stands at x 100 to 300. Its own top-left corner
    // moves to the top right, which is 300,0.
    QTest::newRow("one turn clockwise") << qint64(1) << QPointF(300, 0) << QRectF(100, 0, 200, 400);
    QTest::newRow("half turn") << qint64(2) << QPointF(400, 300) << QRectF(0, 100, 400, 200);
    QTest::newRow("three turns") << qint64(3) << QPointF(100, 400) << QRectF(100, 0, 200, 400);
    // In C++ -1 % 4 is -1, so a negative count has to be brought into 0 to 3 before it can choose
    // a turn.
    QTest::newRow("minus one is three") << qint64(-1) << QPointF(100, 400) << QRectF(100, 0, 200, 400);
    QTest::newRow("five is one") << qint64(5) << QPointF(300, 0) << QRectF(100, 0, 200, 400);
  }
  void turnedPictureCornersLand()
  {
    QFETCH(qint64, turns);
    QFETCH(QPointF, topLeftLands);
    QFETCH(QRectF, bounds);
    // The second size is a quarter of the first with the same shape. It is scaled by 4 instead of
    // 1, so its corners must land on the same spots.
    for (const QSizeF picture : {QSizeF(400, 200), QSizeF(100, 50)}) { // any reduced copy lands the same
      const QTransform t = pictureToBox(picture, turns, QSizeF(400, 400), Fit::Contain);
      QVERIFY(near(t.map(QPointF(0, 0)), topLeftLands));
      // Checks the extent as well as one corner, since a mirrored picture could have its top-left
      // corner in the right place.
      QVERIFY(near(t.mapRect(QRectF(QPointF(0, 0), picture)), bounds));
    }
  }

  void zoomKeepsThePointAndTheLimits_data()
  {
    QTest::addColumn<QTransform>("view");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("expectedScale");
    // A transform that does nothing has scale 1, so factor and resulting scale are the same here.
    QTest::newRow("in about the centre") << QTransform() << 2.0 << QPointF(50, 40) << 2.0;
    // The arguments are the matrix and then the shift. The point 90,5 lies on content 60,7.5; at
    // scale 3 the shift has to become -90,-17.5 to keep it there.
    QTest::newRow("in about a corner of a panned view")
        << QTransform(2, 0, 0, 2, -30, -10) << 1.5 << QPointF(90, 5) << 3.0;
    // 20 times 4 would be 80, so the step is shortened to end at 30, and the point must stay fixed
    // for the shortened step too.
    QTest::newRow("stops at 30") << QTransform(20, 0, 0, 20, 0, 0) << 4.0 << QPointF(10, 10) << 30.0;
    QTest::newRow("stops at 0.1") << QTransform(0.2, 0, 0, 0.2, 0, 0) << 0.1 << QPointF(10, 10) << 0.1;
    // The scale is already under the limit. Clamping to 0.1 would enlarge the picture on a step
    // meant to shrink it, so the step does nothing.
    QTest::newRow("below 0.1 by the toolbar: not pushed further out")
        << QTransform(0.05, 0, 0, 0.05, 0, 0) << 0.5 << QPointF(10, 10) << 0.05;
    // 0.05 times 1.5 is 0.075, still under the limit, and is accepted as it is instead of jumping
    // to 0.1.
    QTest::newRow("below 0.1 by the toolbar: zooming in is allowed")
        << QTransform(0.05, 0, 0, 0.05, 0, 0) << 1.5 << QPointF(10, 10) << 0.075;
    QTest::newRow("above 30 by the toolbar: not pushed further in")
        << QTransform(40, 0, 0, 40, 0, 0) << 2.0 << QPointF(10, 10) << 40.0;
  }
  void zoomKeepsThePointAndTheLimits()
  {
    QFETCH(QTransform, view);
    QFETCH(double, factor);
    QFETCH(QPointF, point);
    QFETCH(double, expectedScale);
    // Finds which content lies under the point before the zoom; the new view has to map that same
    // content back to the point.
    const QPointF content = view.inverted().map(point);
    const QTransform zoomed = zoomedAbout(view, factor, point);
    QVERIFY(qFuzzyCompare(scaleOf(zoomed), expectedScale));
    // Both axes keep the same scale, so the picture is not distorted.
    QCOMPARE(zoomed.m22(), zoomed.m11());
    QVERIFY(near(zoomed.map(content), point)); // the point under the pointer stays
  }

  void contentCannotLeaveTheEdges_data()
  {
    QTest::addColumn<QTransform>("view");
    QTest::addColumn<QPointF>("expectedShift");
    // Area 200 x 100.
    QTest::newRow("fitted view cannot move") << QTransform(1, 0, 0, 1, 30, -20) << QPointF(0, 0);
    // At scale 2 the content is 400 x 200, so the shift may run from -200 to 0 across and from
    // -100 to 0 down.
    QTest::newRow("zoomed: within range stays") << QTransform(2, 0, 0, 2, -50, -40) << QPointF(-50, -40);
    // Only the axis that is out of range is corrected: 15 becomes 0 while -40 stays.
    QTest::newRow("zoomed: dragged right past the left edge")
        << QTransform(2, 0, 0, 2, 15, -40) << QPointF(0, -40);
    QTest::newRow("zoomed: dragged past the bottom-right")
        << QTransform(2, 0, 0, 2, -500, -300) << QPointF(-200, -100);
    // At scale 0.5 the content is 100 x 50 and the range turns round: 0 to 100 across and 0 to 50
    // down.
    QTest::newRow("smaller than the area stays inside")
        << QTransform(0.5, 0, 0, 0.5, 150, -10) << QPointF(100, 0);
    QTest::newRow("smaller, inside, stays") << QTransform(0.5, 0, 0, 0.5, 20, 30) << QPointF(20, 30);
  }
  void contentCannotLeaveTheEdges()
  {
    QFETCH(QTransform, view);
    QFETCH(QPointF, expectedShift);
    const QTransform clamped = clampedToArea(view, QSizeF(200, 100));
    QVERIFY(near(QPointF(clamped.dx(), clamped.dy()), expectedShift));
    // Clamping moves the content but leaves its size alone.
    QCOMPARE(scaleOf(clamped), scaleOf(view));
  }

  void viewAndPictureMapBothWays_data()
  {
    QTest::addColumn<qint64>("turns");
    QTest::addColumn<QTransform>("view");
    QTest::addColumn<QPointF>("viewPoint");
    QTest::addColumn<QPointF>("picturePoint");
    // A 1000 x 500 picture in a 200 x 200 area: fitted 200 x 100 at y 50.
    QTest::newRow("fitted centre") << qint64(0) << QTransform() << QPointF(100, 100) << QPointF(500, 250);
    QTest::newRow("fitted top-left") << qint64(0) << QTransform() << QPointF(0, 50) << QPointF(0, 0);
    // Undoing the view takes 0,0 to 50,50 in the area. The fitted picture begins at y 50 with
    // scale 0.2, so this is 250,0 in the picture.
    QTest::newRow("zoomed twice, panned")
        << qint64(0) << QTransform(2, 0, 0, 2, -100, -100) << QPointF(0, 0) << QPointF(250, 0);
    // Turned, the picture is fitted as 100 x 200 at x 50 to 150, with its own top-left corner at
    // the upper right.
    QTest::newRow("one turn: the picture's top-left is at the top-right")
        << qint64(1) << QTransform() << QPointF(150, 0) << QPointF(0, 0);
  }
  void viewAndPictureMapBothWays()
  {
    QFETCH(qint64, turns);
    QFETCH(QTransform, view);
    QFETCH(QPointF, viewPoint);
    QFETCH(QPointF, picturePoint);
    const QSizeF picture(1000, 500), area(200, 200);
    // Both directions are checked with the same pair of points, so the two functions have to be
    // exact inverses of each other.
    QVERIFY(near(viewToPicture(viewPoint, picture, turns, area, view), picturePoint));
    QVERIFY(near(pictureToView(picturePoint, picture, turns, area, view), viewPoint));
  }

  // Copy n has 1/2^n of the original's side length, and "copies" counts the original as number 0.
  // The choice is the smallest copy that still has at least the displayed size.
  void reducedCopyIsNeverTooSmall_data()
  {
    QTest::addColumn<double>("displayScale");
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("expected");
    QTest::newRow("enlarged: the original") << 3.0 << 6 << 0;
    QTest::newRow("one to one") << 1.0 << 6 << 0;
    // Copy 1 has scale 0.5, less than 0.6, and would have to be enlarged, so the original is kept.
    QTest::newRow("0.6: the original still") << 0.6 << 6 << 0;
    QTest::newRow("exactly half") << 0.5 << 6 << 1;
    QTest::newRow("0.3: half") << 0.3 << 6 << 1;
    // A quarter, 0.25, still covers 0.18, but an eighth, 0.125, does not.
    QTest::newRow("0.18 (a 24 MP photo fitted to a full HD screen): a quarter") << 0.18 << 6 << 2;
    // By scale alone a far smaller copy would do, but with four copies the last number is 3.
    QTest::newRow("tiny: the smallest copy there is") << 0.001 << 4 << 3;
    QTest::newRow("only the original") << 0.1 << 1 << 0;
    // Halving towards a scale of 0 would find no end, so this falls back to the original.
    QTest::newRow("no scale") << 0.0 << 4 << 0;
  }
  void reducedCopyIsNeverTooSmall()
  {
    QFETCH(double, displayScale);
    QFETCH(int, copies);
    QFETCH(int, expected);
    QCOMPARE(reducedCopyFor(displayScale, copies), expected);
  }

  // During a zoom gesture a frame paints from the copy just smaller than its
  // size on screen: enlarged by less than twice, never shrunk.
  void gestureCopyIsNeverShrunk_data()
  {
    QTest::addColumn<double>("displayScale");
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("expected");
    QTest::newRow("enlarged: the original") << 3.0 << 6 << 0;
    QTest::newRow("one to one: the original") << 1.0 << 6 << 0;
    // The opposite choice to the table above: copy 1 at 0.5 is drawn 0.6 / 0.5 = 1.2 times its
    // size.
    QTest::newRow("0.6: half, enlarged 1.2 times") << 0.6 << 6 << 1;
    QTest::newRow("exactly half: half, one to one") << 0.5 << 6 << 1;
    QTest::newRow("0.3: a quarter") << 0.3 << 6 << 2;
    QTest::newRow("0.26 (a 24 MP photo fitted to a full HD area): a quarter") << 0.26 << 6 << 2;
    QTest::newRow("exactly a quarter") << 0.25 << 6 << 2;
    // A quarter would have to be shrunk to reach 0.18; an eighth is enlarged 0.18 / 0.125 = 1.44
    // times.
    QTest::newRow("0.18: an eighth") << 0.18 << 6 << 3;
    // Four copies end at an eighth, so the choice stops at 3 even though this scale asks for less.
    QTest::newRow("tiny: the smallest copy there is") << 0.001 << 4 << 3;
    QTest::newRow("only the original") << 0.1 << 1 << 0;
    QTest::newRow("no scale") << 0.0 << 4 << 0;
  }
  void gestureCopyIsNeverShrunk()
  {
    QFETCH(double, displayScale);
    QFETCH(int, copies);
    QFETCH(int, expected);
    // At 0.3 the gesture takes copy 2 and the picture at rest copy 1, a difference of one; at
    // exactly 0.5 both take copy 1.
    const int chosen = gestureCopyFor(displayScale, copies);
    QCOMPARE(chosen, expected);
    // Never further than one halving from the copy drawn at rest.
    QVERIFY(chosen - reducedCopyFor(displayScale, copies) <= 1);
  }
};

QZ_TEST_MAIN(TestViewGeometry)
#include "tst_view_geometry.moc"
