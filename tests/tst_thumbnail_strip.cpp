// The thumbnail strip over a real viewer state: the current item framed in
// the accent colour, a click jumps, the scroll requests animate, only the
// items in view exist and are decoded, items scrolled away are reused for
// other files, drops are refused.

#include "support/viewer_fakes.h"
#include "support_ui/isolated_widget_test_main.h"

#include "settings/settings.h"
#include "ui/image/smart_image.h"
#include "ui/image/thumbnail_strip.h"
#include "viewer/thumb_scroll.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMutex>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

QStringList makeImages(const QTemporaryDir &dir, int count, QColor colour = Qt::red)
{
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    paths << dir.filePath(QStringLiteral("%1.png").arg(i, 5, 10, QLatin1Char('0')));
    testenv::writeImage(paths.last(), 4, 3, colour);
  }
  return paths;
}

bool allShown(const ThumbnailStrip &strip, qint64 from, qint64 to)
{
  for (qint64 i = from; i <= to; ++i) {
    const SmartImage *item = strip.item(i);
    if (!item || item->status() != SmartImage::Status::Shown)
      return false;
  }
  return true;
}

/// A loader of two threads (so one thumbnail decode at a time) that records
/// every path it decodes, and the strip's thumbnails over it.
struct CountingLoader
{
  QMutex mutex;
  QStringList decoded;
  ImageLoader loader{[this](const QString &path, DecodeSize size) {
                       {
                         QMutexLocker lock(&mutex);
                         decoded << path;
                       }
                       return decodeImageFile(path, size);
                     },
                     2};
  ThumbnailCache disk;
  ThumbnailProvider thumbnails{loader, disk};
  /// The services of harness with this loader and thumbnails.
  Services services(ViewerHarness &harness)
  {
    Services services = harness.services();
    return {services.settings, services.window, services.converter, loader,
            thumbnails,        services.shell,  services.dialogs};
  }
  QStringList paths()
  {
    QMutexLocker lock(&mutex);
    return decoded;
  }
};

} // namespace

class TestThumbnailStrip : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void currentItemIsFramedInTheAccent_data()
  {
    QTest::addColumn<QString>("accent");
    QTest::newRow("the default accent") << QString();
    QTest::newRow("another accent") << "teal";
  }
  void currentItemIsFramedInTheAccent()
  {
    QFETCH(QString, accent);
    QTemporaryDir dir;
    const QStringList files = makeImages(dir, 4);
    ViewerHarness harness(files.at(1));
    if (!accent.isEmpty())
      harness.settings.update({.accent = accent});
    ThumbnailStrip strip(*harness.state, harness.services());
    strip.resize(600, 84);
    QVERIFY(QTest::qWaitFor([&] { return allShown(strip, 0, 3); }, 10000));

    const QImage shot = strip.grab().toImage();
    const QRect current = strip.itemRect(1), other = strip.itemRect(2);
    QCOMPARE(current.size(), QSize(86, 72));
    QCOMPARE(other.left() - current.left(), 92);
    const int y = current.center().y();
    // 1 pixel inside the 2.5 border: fully the accent on the current item,
    // the picture on the others.
    QCOMPARE(shot.pixelColor(current.left() + 1, y), harness.settings.color());
    QCOMPARE(shot.pixelColor(current.right() - 1, y), harness.settings.color());
    QCOMPARE(shot.pixelColor(other.left() + 1, y), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(current.center()), QColor(Qt::red));
    // The rounded corner is cut, with partial coverage along the curve.
    const QColor ground = shot.pixelColor(1, 1); // the padding around the items
    QCOMPARE(shot.pixelColor(other.topLeft()), ground);
    const QColor edge = shot.pixelColor(other.left() + 1, other.top() + 2);
    QVERIFY(edge != ground && edge != QColor(Qt::red));

    harness->go(+1);
    const QImage after = strip.grab().toImage();
    QCOMPARE(after.pixelColor(other.left() + 1, y), harness.settings.color());
    QCOMPARE(after.pixelColor(current.left() + 1, y), QColor(Qt::red));
  }

  void aClickJumpsToTheItem()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir, 5);
    ViewerHarness harness(files.at(0));
    ThumbnailStrip strip(*harness.state, harness.services());
    strip.resize(600, 84);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.itemRect(3).center());
    QCOMPARE(harness->index(), 3);
    QCOMPARE(harness->current(), files.at(3));
    // The gap between items is no item.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(strip.itemRect(1).right() + 3, 40));
    QCOMPARE(harness->index(), 3);
  }

  void scrollRequestsAnimateWithEaseOut()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir, 60);
    ViewerHarness harness(files.at(0));
    ThumbnailStrip strip(*harness.state, harness.services());
    strip.resize(600, 84);
    strip.show();
    QCOMPARE(strip.offset(), 0.0);
    harness->jumpTo(30); // asks for 30 * 92 - 300
    const double target = double(thumbScrollTarget(30, strip.maxOffset()));
    QVERIFY(strip.offset() < target); // not there at once
    // Between the start and the end, the strip passes through the offsets in
    // between. A machine too busy to run the event loop during the whole
    // slide (a gap between two looks longer than it) may see only the end.
    bool between = false;
    bool starved = false;
    QElapsedTimer sinceLook;
    sinceLook.start();
    QVERIFY(QTest::qWaitFor(
        [&] {
          starved = starved || sinceLook.restart() >= ThumbnailStrip::kScrollMs;
          between = between || (strip.offset() > 0 && strip.offset() < target);
          return strip.offset() == target;
        },
        2000));
    QVERIFY2(between || starved, "the strip jumped to its place");

    harness->last(); // past the end: clamped to the range
    QVERIFY(QTest::qWaitFor([&] { return strip.offset() == strip.maxOffset(); }, 1000));
    QVERIFY(strip.item(59));
  }

  void onlyItemsInViewExistAndLoad()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir, 2000);
    ViewerHarness harness(files.at(0));
    CountingLoader counting;
    ThumbnailStrip strip(*harness.state, counting.services(harness));
    strip.resize(600, 84);
    // 600 wide: items 0 … 6 are in view.
    QVERIFY(QTest::qWaitFor([&] { return allShown(strip, 0, 6); }, 10000));
    QCOMPARE(strip.findChildren<SmartImage *>().size(), 7);
    QCOMPARE(QSet<QString>(counting.paths().cbegin(), counting.paths().cend()),
             QSet<QString>(files.cbegin(), files.cbegin() + 7));

    // Far away at once: the new view only, the old items gone.
    strip.setOffset(1000 * 92);
    QVERIFY(QTest::qWaitFor([&] { return allShown(strip, 1000, 1006); }, 10000));
    QCOMPARE(strip.findChildren<SmartImage *>().size(), 7);
    QVERIFY(!strip.item(0));
    const QStringList asked = counting.paths();
    QCOMPARE(asked.size(), 14);
    QCOMPARE(QSet<QString>(asked.cbegin() + 7, asked.cend()),
             QSet<QString>(files.cbegin() + 1000, files.cbegin() + 1007));
  }

  void itemsScrolledAwayServeTheNewOnesWithoutTheirOldPicture()
  {
    QTemporaryDir dir;
    QStringList files = makeImages(dir, 7, Qt::red);
    for (int i = 7; i < 14; ++i) {
      files << dir.filePath(QStringLiteral("blue-%1.png").arg(i, 5, 10, QLatin1Char('0')));
      testenv::writeImage(files.last(), 4, 3, Qt::blue);
    }
    ViewerHarness harness(files.at(0));
    CountingLoader counting;
    ThumbnailStrip strip(*harness.state, counting.services(harness));
    strip.resize(600, 84); // items 0 … 6 in view
    QVERIFY(QTest::qWaitFor([&] { return allShown(strip, 0, 6); }, 10000));
    const QList<SmartImage *> before = strip.findChildren<SmartImage *>();

    strip.setOffset(7 * kThumbItemPitch); // items 7 … 13: the same widgets, other files
    QCOMPARE(QSet<SmartImage *>(before.cbegin(), before.cend()), [&] {
      const QList<SmartImage *> after = strip.findChildren<SmartImage *>();
      return QSet<SmartImage *>(after.cbegin(), after.cend());
    }());
    for (qint64 i = 7; i <= 13; ++i) {
      QCOMPARE(strip.item(i)->status(), SmartImage::Status::Pending);
      QVERIFY2(strip.item(i)->picture().isNull(), "a reused item shows its old file meanwhile");
    }
    QVERIFY(QTest::qWaitFor([&] { return allShown(strip, 7, 13); }, 10000));
    for (qint64 i = 7; i <= 13; ++i)
      QCOMPARE(strip.item(i)->picture().pixelColor(0, 0), QColor(Qt::blue));
  }

  void nearestToTheCurrentItemLoadsFirst()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir, 20);
    ViewerHarness harness(files.at(3));
    CountingLoader counting;
    ThumbnailStrip strip(*harness.state, counting.services(harness));
    strip.resize(600, 84); // items 0 … 6 in view
    QVERIFY(QTest::qWaitFor([&] { return allShown(strip, 0, 6); }, 10000));
    QStringList nearestFirst;
    for (const int i : {3, 2, 4, 1, 5, 0, 6})
      nearestFirst << files.at(i);
    QCOMPARE(counting.paths(), nearestFirst);
  }

  void dropsAreRefused()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir, 2);
    ViewerHarness harness(files.at(0));
    ThumbnailStrip strip(*harness.state, harness.services());
    strip.resize(600, 84);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(files.at(1))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    // Neither the strip nor an item takes a drop; nothing reaches the state.
    QVERIFY(!strip.acceptDrops());
    for (const QWidget *child : strip.findChildren<QWidget *>())
      QVERIFY(!child->acceptDrops());
    QApplication::sendEvent(&strip, &enter);
    QVERIFY(!harness->dragging());
  }
};

QZ_WIDGET_TEST_MAIN(TestThumbnailStrip)
#include "tst_thumbnail_strip.moc"
