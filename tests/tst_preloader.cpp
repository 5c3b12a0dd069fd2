// Decoding ahead of the viewer: which neighbours, in which order, within
// which budget (a table over the pure plan), and the preloader on a real
// viewer state and a real image loader whose decode function records what
// it is asked and may wait at a gate, so a test decides when decodes end.

#include "support/isolated_test_main.h"
#include "support/viewer_fakes.h"
#include "support/wic_stand_ins.h"

#include "core/async.h"
#include "services/conversion/cache_key.h"
#include "viewer/preloader.h"

#include <QMutex>
#include <QSemaphore>

#include <algorithm>
#include <memory>

#include <signal.h>

namespace {

using testenv::waitForFuture;

constexpr QSize kBox(40, 30);
constexpr qint64 kBoxBytes = 40 * 30 * 4;

/// Records "name@box" or "name@full" for each decode; waits at the gate while
/// it is closed (never more than a few seconds).
struct Recorder
{
  QMutex mutex;
  QStringList ran;
  QSemaphore gate;
  std::atomic<bool> gated{false};

  DecodedImage decode(const QString &path, DecodeSize size)
  {
    {
      QMutexLocker lock(&mutex);
      ran.append(QFileInfo(path).fileName() + (size.fit == DecodeSize::Fit::Full ? "@full" : "@box"));
    }
    if (gated)
      gate.tryAcquire(1, 5000);
    if (QFileInfo(path).fileName().startsWith("corrupt"))
      return {};
    const QSize side = size.fit == DecodeSize::Fit::Full ? QSize(400, 300) : size.bound;
    QImage image(side, QImage::Format_RGB32);
    image.fill(Qt::green);
    return {image, QSize(400, 300)};
  }
  QStringList take()
  {
    QMutexLocker lock(&mutex);
    return std::exchange(ran, {});
  }
};

/// A folder of numbered files, a viewer state on it, and a preloader over a
/// loader of one thread (so decodes run in the order they are taken).
struct Rig
{
  Recorder recorder;
  QString folder;
  QStringList files;
  ViewerHarness harness;
  std::unique_ptr<ImageLoader> loader = std::make_unique<ImageLoader>(
      [this](const QString &path, DecodeSize size) { return recorder.decode(path, size); }, 1);
  WicConverter *converter = nullptr;
  std::unique_ptr<Preloader> preloader;
  std::unique_ptr<QSignalSpy> asked;

  explicit Rig(const QString &name, const QStringList &names, WicConverter *ownConverter = nullptr)
  {
    converter = ownConverter ? ownConverter : harness.converter.get();
    folder = testenv::root() + "/" + name;
    for (const QString &file : names) {
      files.append(folder + "/" + file);
      testenv::writeImage(files.last(), 4, 3);
    }
    harness->setImageSizeSource(
        [](const QString &) { return readyFuture<std::optional<QSize>>(std::nullopt); });
    preloader = std::make_unique<Preloader>(*harness.state, *loader, *converter, kBox);
    preloader->setSettleDelay(std::chrono::milliseconds(0));
    asked = std::make_unique<QSignalSpy>(preloader.get(), &Preloader::neighboursRequested);
  }
  ~Rig()
  {
    recorder.gate.release(1000);
    preloader.reset();
    loader.reset();
  }
  /// Waits until the neighbours of the current image have been asked and decoded.
  bool settle()
  {
    if (!QTest::qWaitFor([&] { return !asked->isEmpty(); }, 5000))
      return false;
    asked->clear();
    // Asked again, each neighbour joins the decode or conversion under way.
    for (const QString &path : preloader->planned()) {
      const auto decoded = converter->displayPath(path, ConversionPriority::Preload);
      if (!waitForFuture(decoded, 5000))
        return false;
      if (decoded.result() &&
          !waitForFuture(loader->load(*decoded.result(), preloader->displaySize(), DecodePriority::Neighbour),
                         5000))
        return false;
    }
    return true;
  }
};

/// What ran: the pictures that had to come first, in order, then the
/// neighbours in any order (the pool does not promise an order among equals).
QStringList inOrderThenSorted(QStringList ran, qsizetype ordered)
{
  std::sort(ran.begin() + std::min(ordered, ran.size()), ran.end());
  return ran;
}

QStringList numbered(int count)
{
  QStringList names;
  for (int i = 0; i < count; ++i)
    names.append(QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0')));
  return names;
}

/// A converter whose worker is the stand-in (wic_stand_ins.h), in a folder
/// of its own under the test's root.
struct StandInConverter
{
  QString folder, log;
  std::unique_ptr<WicConverter> converter;
  StandInConverter(const QString &name, wicstandin::Mode mode)
      : folder(testenv::root() + "/" + name), log(folder + "/worker.log")
  {
    QDir().mkpath(folder);
    converter = std::make_unique<WicConverter>(wicstandin::worker(folder, log, mode), folder + "/cache",
                                               folder + "/no-heif-dec");
  }
};

/// Gives files PNG content: the stand-in copies its source, and a
/// converter's result must be a PNG.
bool writePngContent(const QStringList &files, Qt::GlobalColor colour)
{
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(colour);
  return std::all_of(files.begin(), files.end(), [&](const QString &file) { return picture.save(file, "PNG"); });
}

} // namespace

class TestPreloader : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void planFollowsTheDirectionOfTravel_data()
  {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("ahead");
    QTest::addColumn<int>("behind");
    QTest::addColumn<qint64>("budget"); // in pictures
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("forward") << 10 << 4 << 1 << 2 << 1 << 10LL << QList<int>{5, 6, 3};
    QTest::newRow("backward") << 10 << 4 << -1 << 2 << 1 << 10LL << QList<int>{3, 2, 5};
    QTest::newRow("a jump counts as forward") << 10 << 4 << 0 << 2 << 1 << 10LL << QList<int>{5, 6, 3};
    QTest::newRow("wraps past the last") << 10 << 9 << 1 << 2 << 1 << 10LL << QList<int>{0, 1, 8};
    QTest::newRow("wraps before the first") << 10 << 0 << -1 << 2 << 1 << 10LL << QList<int>{9, 8, 1};
    QTest::newRow("three images: each once") << 3 << 0 << 1 << 2 << 1 << 10LL << QList<int>{1, 2};
    QTest::newRow("two images") << 2 << 1 << 1 << 2 << 1 << 10LL << QList<int>{0};
    QTest::newRow("one image") << 1 << 0 << 1 << 2 << 1 << 10LL << QList<int>{};
    QTest::newRow("no images") << 0 << 0 << 1 << 2 << 1 << 10LL << QList<int>{};
    QTest::newRow("index out of range") << 5 << 7 << 1 << 2 << 1 << 10LL << QList<int>{};
    QTest::newRow("budget of two pictures") << 10 << 4 << 1 << 2 << 1 << 2LL << QList<int>{5, 6};
    QTest::newRow("budget of one picture, backward") << 10 << 4 << -1 << 2 << 1 << 1LL << QList<int>{3};
    QTest::newRow("no budget") << 10 << 4 << 1 << 2 << 1 << 0LL << QList<int>{};
    QTest::newRow("nothing behind") << 10 << 4 << 1 << 3 << 0 << 10LL << QList<int>{5, 6, 7};
  }

  void planFollowsTheDirectionOfTravel()
  {
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(int, direction);
    QFETCH(int, ahead);
    QFETCH(int, behind);
    QFETCH(qint64, budget);
    QFETCH(QList<int>, expected);
    QStringList files;
    for (int i = 0; i < count; ++i)
      files.append(QString::number(i));
    QStringList wanted;
    for (int i : expected)
      wanted.append(QString::number(i));
    const qint64 picture = 1000;
    QCOMPARE(preloadPlan(files, index, direction, PreloadLimits{ahead, behind, budget * picture}, picture),
             wanted);
  }

  void neighboursComeAfterTheCurrentPictureInTheDirectionOfTravel()
  {
    Rig rig("travel", numbered(10));
    rig.harness.load(rig.files[0]);
    QVERIFY(rig.settle());
    QCOMPARE(inOrderThenSorted(rig.recorder.take(), 1),
             QStringList({"00.png@box", "01.png@box", "02.png@box", "09.png@box"}));

    // A step onto a preloaded picture finds it at once; one more is decoded ahead.
    rig.harness->go(1);
    QVERIFY(
        rig.loader->load(rig.files[1], rig.preloader->displaySize(), DecodePriority::Current).isFinished());
    QVERIFY(rig.settle());
    QCOMPARE(rig.recorder.take(), QStringList{"03.png@box"});

    // Turning back: more is decoded behind now (00 is still held).
    rig.harness->go(-1);
    QVERIFY(rig.settle());
    QCOMPARE(rig.preloader->planned(), QStringList({rig.files[9], rig.files[8], rig.files[1]}));
    // 09 was dropped on the way forward: it is decoded again, then 08.
    QCOMPARE(inOrderThenSorted(rig.recorder.take(), 0), QStringList({"08.png@box", "09.png@box"}));
  }

  void heldKeyLeavesOnlyTheNewestRequest()
  {
    Rig rig("held", numbered(10));
    rig.recorder.gated = true;
    rig.harness.load(rig.files[0]);
    QTRY_COMPARE(rig.recorder.ran.size(), 1); // 00 is being decoded
    for (int i = 0; i < 5; ++i)
      rig.harness->go(1); // a key held down: 01 .. 04 asked and taken back, 05 stays
    rig.recorder.gated = false;
    rig.recorder.gate.release(100);
    QVERIFY(rig.settle());
    // Nothing was decoded for the images passed over.
    QCOMPARE(inOrderThenSorted(rig.recorder.take(), 2),
             QStringList({"00.png@box", "05.png@box", "04.png@box", "06.png@box", "07.png@box"}));
    QVERIFY(
        rig.loader->load(rig.files[0], rig.preloader->displaySize(), DecodePriority::Current).isFinished() ==
        false); // the picture passed over was not kept
  }

  void memoryHoldsTheKeepSetAndOneFullResolutionPicture()
  {
    Rig rig("memory", numbered(12));
    rig.harness.load(rig.files[0]);
    const qint64 full = QImage(400, 300, QImage::Format_RGB32).sizeInBytes();
    for (int i = 0; i < 12; ++i) {
      // The image area asks for the full resolution of the picture on screen.
      QVERIFY(waitForFuture(rig.loader->load(rig.files[i], DecodeSize::full(), DecodePriority::Current)));
      QVERIFY(rig.settle());
      const qint64 held = rig.loader->cachedBytes(DecodeKind::FullSize);
      // previous, current and three neighbours at display size; one full resolution
      QVERIFY2(held <= 5 * kBoxBytes + full, qPrintable(QString::number(held)));
      QVERIFY(held >= 4 * kBoxBytes + full);
      rig.harness->go(1);
    }
    // The full resolution of an image left behind is gone; its fitted picture stays while it is the previous
    // one.
    QVERIFY(!rig.loader->load(rig.files[11], DecodeSize::full(), DecodePriority::Current).isFinished());
    QVERIFY(
        rig.loader->load(rig.files[11], rig.preloader->displaySize(), DecodePriority::Current).isFinished());
  }

  void budgetLimitsTheNeighbours()
  {
    Rig rig("budget", numbered(10));
    rig.preloader->setLimits(PreloadLimits{2, 1, 2 * kBoxBytes});
    rig.harness.load(rig.files[3]);
    QVERIFY(rig.settle());
    QCOMPARE(inOrderThenSorted(rig.recorder.take(), 1),
             QStringList({"03.png@box", "04.png@box", "05.png@box"}));
  }

  void corruptOrMissingNeighbourCostsNothing()
  {
    Rig rig("bad", {"a.png", "corrupt.png", "gone.png", "d.png"});
    QVERIFY(QFile::remove(rig.files[2]));
    rig.harness.load(rig.files[0]);
    QVERIFY(rig.settle());
    // The missing file is not even read; the corrupt one fails quietly and is not kept.
    QCOMPARE(rig.harness->files().size(), 3);
    // (settle() asks again for each neighbour: the corrupt one, not kept, may
    // be read twice when its first decode had already failed.)
    QStringList took = rig.recorder.take();
    took.removeDuplicates();
    QCOMPARE(inOrderThenSorted(took, 1), QStringList({"a.png@box", "corrupt.png@box", "d.png@box"}));
    QVERIFY(!rig.loader->holds(rig.files[1], rig.preloader->displaySize()));
    rig.harness->go(1); // stepping onto it: the failure shows now, decoded afresh
    const auto shown = rig.loader->load(rig.files[1], rig.preloader->displaySize(), DecodePriority::Current);
    QVERIFY(waitForFuture(shown));
    QVERIFY(shown.result().image.isNull());
  }

  void convertedNeighboursAreConvertedAheadThenDecoded()
  {
    StandInConverter standIn("converted-worker", wicstandin::Mode::Copy);
    WicConverter &converter = *standIn.converter;
    const QString &log = standIn.log;
    Rig rig("converted", {"a.png", "b.tif", "c.tif", "d.png"}, &converter);
    QVERIFY(writePngContent(rig.files.mid(1, 2), Qt::red));
    rig.harness.load(rig.files[0]);
    QVERIFY(rig.settle());
    const QString b =
        QFileInfo(converter.dir() + "/" + cacheFileName(conversionCacheKey(rig.files[1]))).fileName();
    const QString c =
        QFileInfo(converter.dir() + "/" + cacheFileName(conversionCacheKey(rig.files[2]))).fileName();
    QTRY_COMPARE(rig.recorder.ran.size(), 4);
    QCOMPARE(inOrderThenSorted(rig.recorder.take(), 1),
             inOrderThenSorted({"a.png@box", "d.png@box", b + "@box", c + "@box"}, 1));
    QCOMPARE(wicstandin::linesStartingWith(log, "REQ ").size(), 2);
    // The step onto b finds its picture decoded.
    rig.harness->go(1);
    const auto path = converter.displayPath(rig.files[1], ConversionPriority::Current);
    QTRY_VERIFY(path.isFinished()); // once its date is read
    QCOMPARE(wicstandin::linesStartingWith(log, "REQ ").size(), 2);
    QVERIFY(
        rig.loader->load(*path.result(), rig.preloader->displaySize(), DecodePriority::Current).isFinished());
  }

  // Stepping onto the neighbour whose preload conversion is under way keeps
  // that conversion (the picture on screen takes it up) rather than
  // stopping it and converting the file again.
  void stepOntoAConvertingNeighbourKeepsItsConversion()
  {
    StandInConverter standIn("converting-worker", wicstandin::Mode::Hold);
    WicConverter &converter = *standIn.converter;
    const QString &log = standIn.log;
    Rig rig("converting", {"a.png", "b.tif", "c.tif", "d.png"}, &converter);
    QVERIFY(writePngContent(rig.files.mid(1, 2), Qt::blue));
    rig.harness.load(rig.files[0]);
    const QString requestB = "REQ " + rig.files[1] + "|" + converter.dir() + "/" +
                             cacheFileName(conversionCacheKey(rig.files[1]));
    // The neighbour ahead is converted first; the worker holds it.
    QTRY_COMPARE_WITH_TIMEOUT(wicstandin::linesStartingWith(log, "REQ "), QStringList{requestB}, 5000);
    rig.harness->go(1);
    const auto path = converter.displayPath(rig.files[1], ConversionPriority::Current);
    QTest::qWait(300);
    QCOMPARE(wicstandin::startedPids(log).size(), 1); // not stopped
    QVERIFY(testenv::writeFile(log + ".release", ""));
    QTRY_VERIFY_WITH_TIMEOUT(path.isFinished(), 5000);
    QVERIFY(path.result().has_value());
    QCOMPARE(wicstandin::linesStartingWith(log, "REQ ").count(requestB), 1);
    QCOMPARE(wicstandin::startedPids(log).size(), 1);
  }

  // Stepping away from a picture still converting, to one whose neighbours
  // it is not: its conversion is stopped (the worker killed) rather than
  // left to finish ahead of the new picture's.
  void stepAwayFromAConvertingPictureStopsItsConversion()
  {
    StandInConverter standIn("left-worker", wicstandin::Mode::Hold);
    WicConverter &converter = *standIn.converter;
    const QString &log = standIn.log;
    Rig rig("left", {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif", "f.tif"}, &converter);
    QVERIFY(writePngContent(rig.files, Qt::green));
    const auto requestFor = [&](const QString &file) {
      return "REQ " + file + "|" + converter.dir() + "/" + cacheFileName(conversionCacheKey(file));
    };
    rig.harness.load(rig.files[0]);
    QTRY_COMPARE_WITH_TIMEOUT(wicstandin::linesStartingWith(log, "REQ "), QStringList{requestFor(rig.files[0])},
                              5000);
    const qint64 first = wicstandin::startedPids(log).value(0);
    rig.harness->go(3); // d: its neighbours are c, e and f
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(first), 0) != 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(wicstandin::linesStartingWith(log, "REQ ").value(1), requestFor(rig.files[3]), 5000);
    QVERIFY(testenv::writeFile(log + ".release", ""));
    const auto shown = converter.displayPath(rig.files[3], ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(shown.isFinished(), 5000);
    QVERIFY(shown.result().has_value());
    QTRY_COMPARE_WITH_TIMEOUT(wicstandin::linesStartingWith(log, "REQ ").size(), 5, 5000); // d, then c, e, f
    QCOMPARE(wicstandin::linesStartingWith(log, "REQ ").count(requestFor(rig.files[0])), 1);
    QVERIFY(!wicstandin::linesStartingWith(log, "REQ ").contains(requestFor(rig.files[1])));
  }
};

QZ_TEST_MAIN(TestPreloader)
#include "tst_preloader.moc"
