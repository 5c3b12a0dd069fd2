// A folder on a mount that stops answering (a network share gone away) must
// not freeze the window. The viewer's disk reads (and the strip's, and the
// converter's) go through a FolderReader;
// here its listing or its file metadata read waits on a gate that stands for
// the hung mount, then reads the real folder. While the gate is closed the
// interface thread must keep running its events on time; once it opens, the
// answer lands if still wanted and is dropped otherwise.

#include "support/isolated_test_main.h"
#include "support/viewer_fakes.h"
#include "support/wic_stand_ins.h"

#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "services/folders/folder_reader.h"
#include "services/thumbnails/thumbnail_cache.h"
#include "services/thumbnails/thumbnail_provider.h"
#include "viewer/viewer_page_state.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

/// Far longer than any observation here.
constexpr int kHungReadMs = 8000;

/// A mount that hangs for the paths it holds until opened (or for kHungReadMs).
struct Gate
{
  QSemaphore open;
  std::atomic<int> entered{0};  ///< reads that reached the gate
  std::atomic<int> returned{0}; ///< held reads that went through it
  QString heldPrefix;           ///< paths starting with it hang

  bool holds(const QString &path) const { return !heldPrefix.isEmpty() && path.startsWith(heldPrefix); }
  /// Waits while the gate is closed, for the paths it holds; true for those.
  bool pass(const QString &path)
  {
    if (!holds(path))
      return false;
    ++entered;
    // Bounded, so that a read made on the interface thread fails the test
    // (the window was frozen that long) rather than hanging it.
    if (open.tryAcquire(1, kHungReadMs))
      open.release(); // every later read goes through too
    return true;
  }
};

/// Opens the gate when the test ends, however it ends, so that no reader
/// thread is left waiting. Declared after the harness: destroyed before it.
struct GateOpener
{
  std::shared_ptr<Gate> gate;
  ~GateOpener() { gate->open.release(); }
};

DiskReads gatedReads(const std::shared_ptr<Gate> &gate, bool listings, bool facts)
{
  DiskReads reads;
  if (listings)
    reads.listFolderOf = [gate](const QString &path, bool byDate) {
      const bool held = gate->pass(path);
      FolderListing listing = readFolderOf(path, byDate);
      if (held)
        ++gate->returned;
      return listing;
    };
  if (facts)
    reads.factsOf = [gate](const QString &path) {
      const bool held = gate->pass(path);
      FileFacts read = readFileFacts(path);
      if (held)
        ++gate->returned;
      return read;
    };
  return reads;
}

QStringList makeImages(const QString &folder, const QStringList &names, int width = 8)
{
  QStringList paths;
  for (const QString &name : names) {
    paths << folder + '/' + name;
    if (!testenv::writeImage(paths.last(), width, 6))
      return {};
  }
  return paths;
}

/// The real decoder, counting the files it decodes.
struct CountedDecodes
{
  QMutex mutex;
  QStringList names;

  DecodedImage operator()(const QString &path, DecodeSize size)
  {
    {
      QMutexLocker lock(&mutex);
      names.append(QFileInfo(path).fileName());
    }
    return decodeImageFile(path, size);
  }
  QStringList decoded()
  {
    QMutexLocker lock(&mutex);
    return names;
  }
};

/// Runs the event loop for `ms` with a timer of `periodMs`; the longest gap
/// seen between two of its ticks (or from the start to the first).
qint64 longestTimerGap(int ms, int periodMs)
{
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longest = 0;
  QTimer timer;
  timer.setInterval(periodMs);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  timer.start();
  while (clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return std::max(longest, clock.elapsed() - last);
}

// On a machine shared with other work a 20 ms timer may be late, but never
// by the length of a hung read (longer than the whole observation here).
constexpr int kWatchMs = 1000;
constexpr int kTickMs = 20;
constexpr int kLateMs = 400;

} // namespace

class TestHungFolder : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // The listing hangs: load returns at once, the timers keep their time,
  // and the listing lands when the mount answers.
  void hungListingLeavesTheWindowRunning_data()
  {
    QTest::addColumn<bool>("openFile");
    QTest::newRow("a file of the folder: shown alone meanwhile") << true;
    QTest::newRow("the folder: what was shown stays meanwhile") << false;
  }
  void hungListingLeavesTheWindowRunning()
  {
    QFETCH(bool, openFile);
    QTemporaryDir before;
    QTemporaryDir hung;
    const QStringList shownBefore = makeImages(before.path(), {"old.png"});
    const QStringList files = makeImages(hung.path(), {"a.png", "b.png", "c.png"});
    QVERIFY(!shownBefore.isEmpty() && !files.isEmpty());
    ViewerHarness viewer(shownBefore[0]);
    auto gate = std::make_shared<Gate>();
    gate->heldPrefix = hung.path();
    GateOpener opener{gate};
    viewer->setDiskReads(gatedReads(gate, true, false));

    QElapsedTimer clock;
    clock.start();
    viewer->load(openFile ? files[1] : hung.path());
    QVERIFY2(clock.elapsed() < kLateMs, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(gate->entered.load(), 1);

    const qint64 gap = longestTimerGap(kWatchMs, kTickMs);
    QVERIFY2(gap < kLateMs, qPrintable(QString("timer late by %1 ms").arg(gap)));
    QVERIFY(viewer->listingPending());
    QCOMPARE(gate->returned.load(), 0);
    QCOMPARE(viewer->files(), openFile ? QStringList{files[1]} : shownBefore);
    QCOMPARE(viewer->current(), std::optional<QString>(openFile ? files[1] : shownBefore[0]));

    gate->open.release();
    QTRY_VERIFY(!viewer->listingPending());
    QCOMPARE(viewer->files(), files);
    QCOMPARE(viewer->current(), std::optional<QString>(openFile ? files[1] : files[0]));
    QCOMPARE(viewer->index(), openFile ? 1 : 0);
    QTRY_VERIFY(viewer->factsKnown());
    QCOMPARE(viewer->bytes(), QFileInfo(viewer->current().value()).size());
  }

  // A listing answered after another load (or another order) was asked is
  // dropped; the same listing still wanted lands. Both wait the same time,
  // so the dropped one had its chance.
  void staleListingIsDropped_data()
  {
    QTest::addColumn<QString>("meanwhile"); // what the user does while the listing hangs
    QTest::addColumn<bool>("lands");
    QTest::newRow("nothing: the listing lands") << "" << true;
    QTest::newRow("another folder opened") << "folder" << false;
    QTest::newRow("another file opened") << "file" << false;
  }
  void staleListingIsDropped()
  {
    QFETCH(QString, meanwhile);
    QFETCH(bool, lands);
    QTemporaryDir hung;
    QTemporaryDir other;
    const QStringList hungFiles = makeImages(hung.path(), {"h1.png", "h2.png"});
    const QStringList otherFiles = makeImages(other.path(), {"o1.png", "o2.png", "o3.png"});
    QVERIFY(!hungFiles.isEmpty() && !otherFiles.isEmpty());
    ViewerHarness viewer;
    auto gate = std::make_shared<Gate>();
    gate->heldPrefix = hung.path();
    GateOpener opener{gate};
    viewer->setDiskReads(gatedReads(gate, true, false));

    viewer->load(hung.path());
    QTRY_COMPARE(gate->entered.load(), 1);
    if (meanwhile == "folder")
      viewer.load(other.path());
    else if (meanwhile == "file")
      viewer.load(otherFiles[2]);
    const QStringList shown = viewer->files();

    gate->open.release();
    QTRY_COMPARE(gate->returned.load(), 1);
    QTest::qWait(150); // the answer's way back to the interface thread
    QVERIFY(!viewer->listingPending());
    if (lands) {
      QCOMPARE(viewer->files(), hungFiles);
      QCOMPARE(viewer->current(), std::optional<QString>(hungFiles[0]));
    } else {
      QCOMPARE(viewer->files(), otherFiles);
      QCOMPARE(viewer->files(), shown);
      QCOMPARE(viewer->current(), std::optional<QString>(meanwhile == "file" ? otherFiles[2] : otherFiles[0]));
    }
  }

  // The current file's length and date hang: stepping goes on, the line
  // shows neither meanwhile, and only the facts of the image shown land.
  void hungFileFactsLandOnlyOnTheirImage_data()
  {
    QTest::addColumn<bool>("stepAway");
    QTest::newRow("still shown: the facts land") << false;
    QTest::newRow("stepped to another folder's image: dropped") << true;
  }
  void hungFileFactsLandOnlyOnTheirImage()
  {
    QFETCH(bool, stepAway);
    QTemporaryDir hung;
    QTemporaryDir other;
    const QStringList files = makeImages(hung.path(), {"a.png", "b.png"});
    // Of another length, so that a stray answer would show.
    const QStringList elsewhere = makeImages(other.path(), {"x.png"}, 300);
    QVERIFY(!files.isEmpty() && !elsewhere.isEmpty());
    QVERIFY(QFileInfo(files[0]).size() != QFileInfo(elsewhere[0]).size());
    ViewerHarness viewer(elsewhere[0]);
    QVERIFY(viewer->factsKnown());
    auto gate = std::make_shared<Gate>();
    gate->heldPrefix = hung.path();
    GateOpener opener{gate};
    viewer->setDiskReads(gatedReads(gate, false, true));

    viewer->load(files[0]);
    QTRY_VERIFY(!viewer->listingPending()); // the listing is not held here
    QTRY_VERIFY(gate->entered.load() >= 1);
    const qint64 gap = longestTimerGap(kWatchMs, kTickMs);
    QVERIFY2(gap < kLateMs, qPrintable(QString("timer late by %1 ms").arg(gap)));
    QVERIFY(!viewer->factsKnown());
    QCOMPARE(viewer->bytes(), 0);
    QVERIFY(!viewer->modified());

    if (stepAway) {
      viewer.load(elsewhere[0]); // its folder answers at once
      QVERIFY(viewer->factsKnown());
    }
    const qint64 bytesBefore = viewer->bytes();
    gate->open.release();
    QTRY_VERIFY(gate->returned.load() >= 1);
    QTRY_VERIFY(viewer->factsKnown());
    QTest::qWait(150); // the held answers' way back
    if (stepAway) {
      QCOMPARE(viewer->current(), std::optional<QString>(elsewhere[0]));
      QCOMPARE(viewer->bytes(), bytesBefore);
      QCOMPARE(viewer->bytes(), QFileInfo(elsewhere[0]).size());
    } else {
      QCOMPARE(viewer->current(), std::optional<QString>(files[0]));
      QCOMPARE(viewer->bytes(), QFileInfo(files[0]).size());
      QCOMPARE(viewer->modified(), std::optional<QDateTime>(QFileInfo(files[0]).lastModified()));
    }
  }

  // Changing the order while a listing hangs asks for that listing again in
  // the new order; the answer in the old order is dropped.
  void sortWhileListingHangsListsInTheNewOrder()
  {
    QTemporaryDir hung;
    const QStringList files = makeImages(hung.path(), {"a.png", "b.png", "c.png"});
    QVERIFY(!files.isEmpty());
    // a oldest, c newest: the date order reverses the name order.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 3; ++i) {
      QFile file(files[i]);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(now.addSecs(-100 * (2 - i)), QFileDevice::FileModificationTime));
    }
    ViewerHarness viewer;
    auto gate = std::make_shared<Gate>();
    gate->heldPrefix = hung.path();
    GateOpener opener{gate};
    viewer->setDiskReads(gatedReads(gate, true, false));

    viewer->load(hung.path());
    QTRY_COMPARE(gate->entered.load(), 1);
    viewer->moreMenuSelected("sort");
    QTRY_COMPARE(gate->entered.load(), 2);
    gate->open.release();
    QTRY_COMPARE(gate->returned.load(), 2);
    QTRY_VERIFY(!viewer->listingPending());
    QTest::qWait(150); // both answers' way back: only the second may land
    QCOMPARE(viewer->files(), (QStringList{files[2], files[1], files[0]}));
    QVERIFY(viewer->byDate());
    QCOMPARE(viewer->current(), std::optional<QString>(files[2]));
  }

  // The strip's thumbnails read each file's length and date first (which
  // road it takes, whether a remembered picture is still its file's). On a
  // hung mount the window runs on; the thumbnail lands once the mount
  // answers, and one scrolled out of view meanwhile is answered at once and
  // never decoded. Both roads: small files through the loader, large ones
  // through the disk cache.
  void hungThumbnailFactsLeaveTheWindowRunning_data()
  {
    QTest::addColumn<bool>("large");
    QTest::newRow("small files: the loader") << false;
    QTest::newRow("large files: the disk cache") << true;
  }
  void hungThumbnailFactsLeaveTheWindowRunning()
  {
    QFETCH(bool, large);
    QTemporaryDir hung;
    QTemporaryDir cache;
    const QStringList files = makeImages(hung.path(), {"shown.png", "gone.png"}, 320);
    QVERIFY(!files.isEmpty());
    CountedDecodes loaderDecodes;
    CountedDecodes diskDecodes;
    ImageLoader loader([&](const QString &path, DecodeSize size) { return loaderDecodes(path, size); }, 2);
    ThumbnailCache disk(cache.path() + "/thumbnails/large",
                        [&](const QString &path, DecodeSize size) { return diskDecodes(path, size); }, 1);
    ThumbnailProvider provider(loader, disk);
    provider.setLargeSourceBytes(large ? 1 : 1 << 30);
    auto gate = std::make_shared<Gate>();
    gate->heldPrefix = hung.path();
    GateOpener opener{gate};
    provider.setDiskReads(gatedReads(gate, false, true));

    QElapsedTimer clock;
    clock.start();
    const QFuture<DecodedImage> shown = provider.thumbnail(files[0]);
    const QFuture<DecodedImage> gone = provider.thumbnail(files[1]);
    QVERIFY2(clock.elapsed() < kLateMs, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(gate->entered.load(), 2);
    const qint64 gap = longestTimerGap(kWatchMs, kTickMs);
    QVERIFY2(gap < kLateMs, qPrintable(QString("timer late by %1 ms").arg(gap)));
    QVERIFY(!shown.isFinished() && !gone.isFinished());

    provider.withdrawExcept({files[0]}); // gone scrolled out of view
    QVERIFY(gone.isFinished());
    QVERIFY(gone.result().withdrawn);
    QVERIFY(!shown.isFinished());

    gate->open.release();
    QTRY_VERIFY(shown.isFinished());
    QCOMPARE(shown.result().image.size(), QSize(160, 3)); // 320 x 6 halved
    QVERIFY(!shown.result().withdrawn);
    QTRY_COMPARE(gate->returned.load(), 2);
    QTest::qWait(150); // the withdrawn one's facts' way back
    const QStringList decodedByRoad = large ? diskDecodes.decoded() : loaderDecodes.decoded();
    QCOMPARE(decodedByRoad, QStringList{"shown.png"});
    QCOMPARE(large ? loaderDecodes.decoded() : diskDecodes.decoded(), QStringList());
  }

  // A picture in a format that is converted: its cache key holds the
  // file's date, read off the interface thread. On a hung mount the window
  // runs on and a file elsewhere is converted meanwhile; the conversion
  // goes on when the mount answers, unless its request was withdrawn
  // meanwhile (a thumbnail scrolled away, a preload no longer a
  // neighbour), which ends at once and never reaches the worker.
  void hungConversionKeyLeavesTheWindowRunning_data()
  {
    QTest::addColumn<int>("priorityNumber");
    QTest::addColumn<bool>("withdraw");
    QTest::newRow("the picture on screen: converted when the mount answers")
        << int(ConversionPriority::Current) << false;
    QTest::newRow("a thumbnail still in view: converted when the mount answers")
        << int(ConversionPriority::Thumbnail) << false;
    QTest::newRow("a thumbnail scrolled away: ended at once")
        << int(ConversionPriority::Thumbnail) << true;
    QTest::newRow("a preload no longer wanted: ended at once") << int(ConversionPriority::Preload) << true;
  }
  void hungConversionKeyLeavesTheWindowRunning()
  {
    QFETCH(int, priorityNumber);
    QFETCH(bool, withdraw);
    const auto priority = ConversionPriority(priorityNumber);
    QTemporaryDir hung;
    QTemporaryDir local;
    QTemporaryDir work;
    // The stand-in worker copies its source: PNG bytes under a TIFF name.
    const QString held = hung.path() + "/scan.tif";
    const QString elsewhere = local.path() + "/other.tif";
    QVERIFY(testenv::writeImage(hung.path() + "/scan.png", 8, 6));
    QVERIFY(QFile::copy(hung.path() + "/scan.png", held));
    QVERIFY(QFile::copy(hung.path() + "/scan.png", elsewhere));
    const QString log = work.path() + "/worker.log";
    WicConverter service(wicstandin::worker(work.path(), log, wicstandin::Mode::Copy), work.path() + "/cache",
                         work.path() + "/no-heif/heif-dec");
    auto gate = std::make_shared<Gate>();
    gate->heldPrefix = hung.path();
    GateOpener opener{gate};
    service.setDiskReads(gatedReads(gate, false, true));

    QElapsedTimer clock;
    clock.start();
    const QFuture<std::optional<QString>> answer = service.displayPath(held, priority);
    QVERIFY2(clock.elapsed() < kLateMs, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(gate->entered.load(), 1);
    const QFuture<std::optional<QString>> other = service.displayPath(elsewhere, ConversionPriority::Current);
    const qint64 gap = longestTimerGap(kWatchMs, kTickMs);
    QVERIFY2(gap < kLateMs, qPrintable(QString("timer late by %1 ms").arg(gap)));
    QTRY_VERIFY_WITH_TIMEOUT(other.isFinished(), 10000);
    QVERIFY(other.result().has_value());
    QVERIFY(QFileInfo(*other.result()).isFile());
    QVERIFY(!answer.isFinished());

    if (withdraw) {
      if (priority == ConversionPriority::Thumbnail)
        service.withdrawThumbnailsExcept({elsewhere});
      else
        service.withdrawPreloadsExcept({elsewhere});
      QVERIFY(answer.isFinished());
      QCOMPARE(answer.result(), std::nullopt);
    }
    gate->open.release();
    QTRY_COMPARE(gate->returned.load(), 1);
    if (withdraw) {
      QTest::qWait(300); // the read's way back, and a conversion's if one started
      QCOMPARE(wicstandin::linesStartingWith(log, "REQ ").size(), 1);
      QCOMPARE(service.failureOf(held), ConversionFailure::None);
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), 10000);
      QVERIFY(answer.result().has_value());
      QVERIFY(QFileInfo(*answer.result()).isFile());
      QCOMPARE(wicstandin::linesStartingWith(log, "REQ ").size(), 2);
    }
  }
};

QZ_TEST_MAIN(TestHungFolder)
#include "tst_hung_folder.moc"
