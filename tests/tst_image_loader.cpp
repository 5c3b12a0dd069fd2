// The image loader's rules: shared decodes, priorities, withdrawal (newest
// wins, withdrawn work never runs, waiters always end), budgets per kind,
// results on the interface thread, clear after a rewrite, and a shutdown
// that does not wait for the queue. Most cases use a decode function that
// waits at a gate, so the test decides when each decode ends.

#include "support/isolated_test_main.h"

#include "core/async.h"
#include "services/decode/decode_memory_budget.h"
#include "services/decode/image_loader.h"

#include <QImageWriter>

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

/// A decode function that records what ran and waits until the test opens
/// the gate (never more than a few seconds, so a fault cannot hang the test).
/// A full-size picture is 100 x 100, a thumbnail its width square.
struct Gate
{
  QSemaphore started;
  QSemaphore open;
  QMutex mutex;
  QStringList ran;
  QList<QThread *> threads;

  DecodedImage decode(const QString &path, DecodeSize size)
  {
    {
      QMutexLocker lock(&mutex);
      ran.append(QFileInfo(path).fileName());
      threads.append(QThread::currentThread());
    }
    started.release();
    open.tryAcquire(1, 5000);
    const int side = size.fit == DecodeSize::Fit::Width ? size.bound.width() : 100;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::green);
    return {image, image.size()};
  }
  QStringList ranSoFar()
  {
    QMutexLocker lock(&mutex);
    return ran;
  }
};

/// A loader over a gate, one thread unless told otherwise; opens the gate
/// before the loader goes, so that its destructor never waits on a closed gate.
struct Rig
{
  Gate gate;
  std::unique_ptr<ImageLoader> loader;
  explicit Rig(int threads = 1)
      : loader(std::make_unique<ImageLoader>(
            [this](const QString &path, DecodeSize size) { return gate.decode(path, size); }, threads))
  {
  }
  ~Rig()
  {
    gate.open.release(1000);
    loader.reset();
  }
};

QString file(const QString &name)
{
  const QString path = testenv::root() + "/images/" + name;
  if (!QFileInfo::exists(path))
    testenv::writeFile(path, "any bytes: the gate does not read them");
  return path;
}

/// A decode function that waits at its gate like Gate, but also ends as
/// soon as its token is withdrawn, as the program's decode does, and notes
/// which decodes were stopped so.
struct StoppableGate
{
  QSemaphore started;
  QSemaphore open;
  QMutex mutex;
  QStringList ran, stopped;

  DecodedImage decode(const QString &path, DecodeSize, const CancelToken &token)
  {
    const QString name = QFileInfo(path).fileName();
    {
      QMutexLocker lock(&mutex);
      ran.append(name);
    }
    started.release();
    QElapsedTimer waited;
    waited.start();
    while (!open.tryAcquire(1, 2) && waited.elapsed() < 5000) {
      if (token.isWithdrawn()) {
        QMutexLocker lock(&mutex);
        stopped.append(name);
        DecodedImage withdrawn;
        withdrawn.withdrawn = true;
        return withdrawn;
      }
    }
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return {image, image.size()};
  }
  QStringList stoppedSoFar()
  {
    QMutexLocker lock(&mutex);
    return stopped;
  }
};

using testenv::waitForFuture;

/// Waits for a load asked just now, and tells whether it was answered from
/// the cache: a picture, and no decode ran for it.
bool answeredFromCache(const ImageLoader &loader, const QFuture<DecodedImage> &future)
{
  const int before = loader.decodeCount();
  return waitForFuture(future, 5000) && loader.decodeCount() == before && !future.result().image.isNull() &&
         !future.result().withdrawn;
}

const DecodeSize kFull = DecodeSize::full();
const DecodeSize kThumb = DecodeSize::toWidth(10);
const DecodeSize kBox = DecodeSize::withinBox(QSize(50, 50));

} // namespace

class TestImageLoader : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // The loader tells that the current picture is idle from inside the end
  // of a decode; whoever listens may ask for that very picture again at
  // once, and must find it whole (cached), not a decode half taken down.
  void askingAgainWhenToldIdleFindsThePicture()
  {
    Rig rig;
    QList<QFuture<DecodedImage>> askedAgain;
    connect(rig.loader.get(), &ImageLoader::currentPictureIdle, this, [&] {
      if (askedAgain.isEmpty()) // once: each answer tells again
        askedAgain.append(rig.loader->load(file("next.png"), kBox, DecodePriority::Neighbour));
    });
    const QFuture<DecodedImage> neighbour = rig.loader->load(file("next.png"), kBox, DecodePriority::Neighbour);
    rig.gate.open.release(1);
    QVERIFY(waitForFuture(neighbour));
    QVERIFY(!askedAgain.isEmpty());
    for (const QFuture<DecodedImage> &again : askedAgain) {
      QVERIFY(waitForFuture(again)); // from the cache, with no second decode
      QCOMPARE(again.result().image.size(), QSize(100, 100));
    }
    QCOMPARE(rig.loader->decodeCount(), 1);
  }

  void resultsArriveOnTheInterfaceThread()
  {
    Rig rig;
    rig.gate.open.release(1);
    QThread *finishedOn = nullptr;
    QFuture<DecodedImage> future = rig.loader->load(file("a.png"), kFull, DecodePriority::Current);
    // A continuation without a context runs on the thread that finishes the future.
    QFuture<void> seen = future.then([&](const DecodedImage &) { finishedOn = QThread::currentThread(); });
    QVERIFY(waitForFuture(seen));
    QCOMPARE(finishedOn, QCoreApplication::instance()->thread());
    QVERIFY(rig.gate.threads.value(0) != QCoreApplication::instance()->thread());
    QCOMPARE(future.result().image.size(), QSize(100, 100));
  }

  void equalRequestsShareOneDecode()
  {
    Rig rig;
    QFuture<DecodedImage> first = rig.loader->load(file("a.png"), kFull, DecodePriority::Current);
    QFuture<DecodedImage> second = rig.loader->load(file("a.png"), kFull, DecodePriority::Neighbour);
    QFuture<DecodedImage> thumb = rig.loader->load(file("a.png"), kThumb, DecodePriority::Thumbnail);
    // Each caller has a future of its own: both continuations run.
    int resumed = 0;
    first.then([&](const DecodedImage &) { ++resumed; });
    second.then([&](const DecodedImage &) { ++resumed; });
    rig.gate.open.release(2);
    QVERIFY(waitForFuture(thumb));
    QTRY_COMPARE(resumed, 2);
    QCOMPARE(rig.gate.ranSoFar(), QStringList({"a.png", "a.png"})); // full size and thumbnail
    QCOMPARE(rig.loader->decodeCount(), 2);
    QCOMPARE(second.result().image.size(), QSize(100, 100));
    // Later, a cached picture is answered without a decode.
    QVERIFY(answeredFromCache(*rig.loader, rig.loader->load(file("a.png"), kFull, DecodePriority::Current)));
  }

  void prioritiesOrderTheQueue()
  {
    Rig rig;
    const auto busy = rig.loader->load(file("busy.png"), kFull, DecodePriority::Neighbour);
    QVERIFY(rig.gate.started.tryAcquire(1, 5000)); // the only picture thread is taken
    QList<QFuture<DecodedImage>> queued = {
        rig.loader->load(file("n1.png"), kFull, DecodePriority::Neighbour),
        rig.loader->load(file("c1.png"), kFull, DecodePriority::Current),
        rig.loader->load(file("t1.png"), kThumb, DecodePriority::Thumbnail), // after the current picture
        rig.loader->load(file("t2.png"), kThumb, DecodePriority::Thumbnail),
        rig.loader->load(file("n2.png"), kFull, DecodePriority::Neighbour),
    };
    // A more urgent caller of a queued decode moves it up.
    queued.append(rig.loader->load(file("t2.png"), kThumb, DecodePriority::Current));
    rig.gate.open.release(100);
    for (const auto &future : queued)
      QVERIFY(waitForFuture(future));
    // Pictures in order of urgency; the strip (its own pool) once no current
    // picture is left to decode, beside the neighbours.
    QStringList ran = rig.gate.ranSoFar();
    QVERIFY(ran.indexOf("t1.png") > ran.indexOf("t2.png"));
    ran.removeOne("t1.png");
    QCOMPARE(ran, QStringList({"busy.png", "c1.png", "t2.png", "n1.png", "n2.png"}));
  }

  // However many thumbnails the strip asks for, a thread stays free for the
  // image on screen; the waiting thumbnails start in request order, and a
  // withdrawn one never does.
  void thumbnailsNeverTakeEveryThread_data()
  {
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("thumbnailsAtOnce");
    QTest::newRow("two threads") << 2 << 1;
    QTest::newRow("three threads") << 3 << 2;
  }
  void thumbnailsNeverTakeEveryThread()
  {
    QFETCH(int, threads);
    QFETCH(int, thumbnailsAtOnce);
    Rig rig(threads);
    QStringList names;
    QList<QFuture<DecodedImage>> thumbs;
    for (int i = 0; i < 6; ++i) {
      names.append(QStringLiteral("t%1.png").arg(i));
      thumbs.append(rig.loader->load(file(names.last()), kThumb, DecodePriority::Thumbnail));
    }
    QVERIFY(rig.gate.started.tryAcquire(thumbnailsAtOnce, 5000));
    QVERIFY(!rig.gate.started.tryAcquire(1, 300)); // the others wait
    QStringList first = rig.gate.ranSoFar();
    std::sort(first.begin(), first.end()); // threads starting together record in any order
    QCOMPARE(first, names.mid(0, thumbnailsAtOnce));

    const auto current = rig.loader->load(file("current.png"), kFull, DecodePriority::Current);
    QVERIFY(rig.gate.started.tryAcquire(1, 5000)); // a thread was free
    QCOMPARE(rig.gate.ranSoFar().last(), QString("current.png"));

    const QString gone = names.at(thumbnailsAtOnce + 1);
    QSet<QString> keep;
    for (const QString &name : names)
      if (name != gone)
        keep << file(name);
    rig.loader->withdrawExcept(DecodeKind::Thumbnail, keep);
    QVERIFY(thumbs.at(thumbnailsAtOnce + 1).result().withdrawn);
    rig.gate.open.release(100);
    QVERIFY(waitForFuture(current));
    for (const auto &future : thumbs)
      QVERIFY(waitForFuture(future));
    QStringList later = rig.gate.ranSoFar().mid(thumbnailsAtOnce + 1);
    if (thumbnailsAtOnce == 1)
      QCOMPARE(later, QStringList({"t1.png", "t3.png", "t4.png", "t5.png"}));
    std::sort(later.begin(), later.end());
    QStringList expected = names.mid(thumbnailsAtOnce);
    expected.removeOne(gone);
    QCOMPARE(later, expected);
  }

  void thumbnailsWaitWhileTheCurrentPictureDecodes()
  {
    Rig rig(3);
    const auto current = rig.loader->load(file("shown.png"), kBox, DecodePriority::Current);
    QVERIFY(rig.gate.started.tryAcquire(1, 5000));
    const auto neighbour = rig.loader->load(file("next.png"), kBox, DecodePriority::Neighbour);
    QVERIFY(rig.gate.started.tryAcquire(1, 5000)); // neighbours are not held back
    const auto thumb = rig.loader->load(file("strip.png"), kThumb, DecodePriority::Thumbnail);
    const auto thumb2 = rig.loader->load(file("strip2.png"), kThumb, DecodePriority::Thumbnail);
    QVERIFY(!rig.gate.started.tryAcquire(1, 300)); // a thread is free, yet the strip waits
    rig.gate.open.release(2);
    QVERIFY(waitForFuture(current));
    QElapsedTimer sinceDecoded;
    sinceDecoded.start();
    QVERIFY(waitForFuture(neighbour));

    // Decoded, not painted yet: the strip takes every core but the one the
    // interface thread paints on, and its pictures wait for that frame.
    const int coresBesideTheFrame = std::min(3, std::max(1, QThread::idealThreadCount())) - 1;
    if (coresBesideTheFrame >= 1) {
      QVERIFY(rig.gate.started.tryAcquire(1, 5000));
      if (coresBesideTheFrame == 1)
        QVERIFY(!rig.gate.started.tryAcquire(1, 30)); // one at a time
      const int decodes = rig.loader->decodeCount();
      rig.gate.open.release(1);
      QVERIFY(QTest::qWaitFor([&] { return rig.loader->decodeCount() == decodes + 1; }, 5000));
      if (sinceDecoded.elapsed() < ImageLoader::kFrameWaitMs / 2) // else the frame is given up on
        QVERIFY(!thumb.isFinished() && !thumb2.isFinished()); // handed over after the frame
    }
    rig.loader->currentPictureShown();
    rig.gate.open.release(100);
    QVERIFY(waitForFuture(thumb) && waitForFuture(thumb2));
    QVERIFY(!current.result().image.isNull() && !thumb.result().image.isNull());

    // A view that never paints (hidden, minimised) holds the strip briefly.
    const auto unseen = rig.loader->load(file("unseen.png"), kBox, DecodePriority::Current);
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    QVERIFY(waitForFuture(unseen));
    const auto later = rig.loader->load(file("later.png"), kThumb, DecodePriority::Thumbnail);
    QVERIFY(waitForFuture(later));
    QVERIFY(sinceOpen.elapsed() >= ImageLoader::kFrameWaitMs * 9 / 10);
  }

  void thumbnailsDecodeAtALowerPriorityThanThePicture()
  {
#ifdef Q_OS_LINUX
    // A thread's niceness, as the decode that runs on it sees it.
    QMutex mutex;
    QHash<QString, int> niceness;
    ImageLoader loader(
        [&](const QString &path, DecodeSize) {
          errno = 0;
          const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
          QMutexLocker lock(&mutex);
          niceness.insert(QFileInfo(path).fileName(), nice);
          return DecodedImage{};
        },
        3);
    QVERIFY(waitForFuture(loader.load(file("picture.png"), kBox, DecodePriority::Current)));
    loader.currentPictureShown();
    QVERIFY(waitForFuture(loader.load(file("strip.png"), kThumb, DecodePriority::Thumbnail)));
    QVERIFY(waitForFuture(loader.load(file("next.png"), kBox, DecodePriority::Neighbour)));
    const int normal = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    QCOMPARE(niceness.value("picture.png"), normal);
    QCOMPARE(niceness.value("next.png"), normal);
    QCOMPARE(niceness.value("strip.png"), std::min(19, normal + 10));
#else
    QSKIP("thread niceness is read here on Linux only");
#endif
  }

  void heldKeyRunsNoMoreCurrentDecodesThanCores()
  {
    // A pool of one thread more than cores, as the program has.
    const int cores = std::max(1, QThread::idealThreadCount());
    Rig rig(cores + 1);
    QList<QFuture<DecodedImage>> steps;
    for (int i = 0; i <= cores; ++i)
      steps.append(rig.loader->load(file(QStringLiteral("step%1.png").arg(i)), kBox, DecodePriority::Current));
    QVERIFY(rig.gate.started.tryAcquire(cores, 5000));
    QVERIFY(!rig.gate.started.tryAcquire(1, 300)); // the newest waits for a core
    // A neighbour never takes the place a current picture waits for.
    const auto ahead = rig.loader->load(file("ahead.png"), kBox, DecodePriority::Neighbour);
    rig.gate.open.release(1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.gate.ranSoFar().size(), cores + 1, 5000); // once the ended one is handed back
    QCOMPARE(rig.gate.ranSoFar().last(), QStringLiteral("step%1.png").arg(cores));
    rig.gate.open.release(100);
    for (const auto &step : steps)
      QVERIFY(waitForFuture(step));
    QVERIFY(waitForFuture(ahead));
  }

  void newestWinsAndWithdrawnWorkNeverRuns()
  {
    Rig rig;
    const auto running = rig.loader->load(file("old-running.png"), kFull, DecodePriority::Current);
    QVERIFY(rig.gate.started.tryAcquire(1, 5000));
    const auto stale = rig.loader->load(file("old-queued.png"), kFull, DecodePriority::Current);
    const auto thumb = rig.loader->load(file("strip.png"), kThumb, DecodePriority::Thumbnail);
    const auto wanted = rig.loader->load(file("new.png"), kFull, DecodePriority::Neighbour);

    rig.loader->withdrawExcept(DecodeKind::FullSize, {file("new.png")});
    // The withdrawn callers end at once, queued or running, with no picture.
    QVERIFY(stale.isFinished());
    QVERIFY(running.isFinished());
    QVERIFY(stale.result().withdrawn && stale.result().image.isNull());
    QVERIFY(running.result().withdrawn);
    QVERIFY(!wanted.isFinished());
    QVERIFY(!thumb.isFinished()); // another kind: untouched
    // The withdrawn decode, still running (this one does not look at its
    // token), no longer holds back the work behind it: the neighbour first.
    QVERIFY(rig.gate.started.tryAcquire(1, 5000));

    rig.gate.open.release(100);
    QVERIFY(waitForFuture(wanted));
    QVERIFY(waitForFuture(thumb));
    QCOMPARE(wanted.result().image.size(), QSize(100, 100));
    QVERIFY(!wanted.result().withdrawn);
    QCOMPARE(rig.gate.ranSoFar(), QStringList({"old-running.png", "new.png", "strip.png"}));
    // The running decode's result was dropped: only new.png is cached.
    QTRY_COMPARE(rig.loader->decodeCount(), 3);
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::FullSize),
             QImage(100, 100, QImage::Format_RGB32).sizeInBytes());
  }

  // A step away: the queued decodes go, the running ones are stopped (their
  // token withdrawn, their callers answered at once, their cores free for
  // the newest picture), except the current one started first, which may
  // still be shown in passing. Nothing stopped is cached.
  void steppingStopsTheRunningDecodesNoLongerWanted()
  {
    StoppableGate gate;
    auto loader = std::make_unique<ImageLoader>(
        [&gate](const QString &path, DecodeSize size, const CancelToken &token) {
          return gate.decode(path, size, token);
        },
        2); // two cores (on a machine of two or more), and the current picture's spare one
    const auto first = loader->load(file("first.png"), kBox, DecodePriority::Current);
    const auto second = loader->load(file("second.png"), kBox, DecodePriority::Current);
    QVERIFY(gate.started.tryAcquire(2, 5000));
    const auto queued = loader->load(file("queued.png"), kBox, DecodePriority::Current);
    const auto ahead = loader->load(file("ahead.png"), kBox, DecodePriority::Neighbour);
    QVERIFY(!gate.started.tryAcquire(1, 100)); // two current decodes at most on two cores

    loader->withdrawQueuedExcept(DecodeKind::FullSize, {file("newest.png")});
    const auto newest = loader->load(file("newest.png"), kBox, DecodePriority::Current);
    for (const auto &gone : {second, queued, ahead}) {
      QVERIFY(gone.isFinished());
      QVERIFY(gone.result().withdrawn && gone.result().image.isNull());
    }
    QVERIFY(!first.isFinished());
    QVERIFY(gate.started.tryAcquire(1, 5000)); // the newest at once, on the stopped one's core
    QTRY_COMPARE_WITH_TIMEOUT(gate.stoppedSoFar(), QStringList{"second.png"}, 5000);

    gate.open.release(100);
    QVERIFY(waitForFuture(first) && waitForFuture(newest));
    QVERIFY(!first.result().withdrawn && !newest.result().withdrawn);
    QStringList ran = gate.ran;
    std::sort(ran.begin(), ran.end()); // the two first started together, in any order
    QCOMPARE(ran, QStringList({"first.png", "newest.png", "second.png"}));
    QVERIFY(loader->holds(file("first.png"), kBox));
    QVERIFY(!loader->holds(file("second.png"), kBox));

    // Taken back altogether: the one kept in passing is stopped too.
    gate.open.tryAcquire(gate.open.available()); // closed again
    const auto last = loader->load(file("last.png"), kBox, DecodePriority::Current);
    QVERIFY(gate.started.tryAcquire(1, 5000));
    loader->withdrawExcept(DecodeKind::FullSize, {});
    QVERIFY(last.isFinished() && last.result().withdrawn);
    QTRY_COMPARE_WITH_TIMEOUT(gate.stoppedSoFar(), QStringList({"second.png", "last.png"}), 5000);
    QVERIFY(!loader->holds(file("last.png"), kBox));
    gate.open.release(100);
    loader.reset();
  }

  // The program's own decoder: a large picture withdrawn while it decodes
  // stops within a read, is not cached, and the loader's end (which waits
  // for running decodes) does not wait for the rest of it.
  void runningRealDecodeStopsWhenWithdrawn()
  {
    const QString path = testenv::root() + "/real/large.png";
    QDir().mkpath(testenv::root() + "/real");
    {
      QImageWriter writer(path, "png");
      writer.setCompression(1);
      QVERIFY(writer.write(testenv::detailedImage(4000, 3000)));
    }
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!decodeImageFile(path, DecodeSize::full()).image.isNull());
    const qint64 wholeMs = clock.elapsed();

    auto loader = std::make_unique<ImageLoader>();
    const auto decode = loader->load(path, kFull, DecodePriority::Current);
    // Its memory is reserved just before its pixels are read.
    QVERIFY(QTest::qWaitFor([] { return decodeMemoryBudget().held() > 0; }, 5000));
    clock.restart();
    loader->withdrawExcept(DecodeKind::FullSize, {});
    QVERIFY(decode.isFinished() && decode.result().withdrawn);
    loader.reset();
    const qint64 endedMs = clock.elapsed();
    qInfo("a whole decode %lld ms; the loader ended %lld ms after the withdrawal", wholeMs, endedMs);
    QVERIFY2(endedMs < std::max<qint64>(40, wholeMs / 3), qPrintable(QString::number(endedMs)));
    QCOMPARE(decodeMemoryBudget().held(), 0);
  }

  void queuedOnlyWithdrawalLetsTheRunningDecodeAnswer()
  {
    Rig rig;
    const auto running = rig.loader->load(file("passing.png"), kBox, DecodePriority::Current);
    QVERIFY(rig.gate.started.tryAcquire(1, 5000));
    const auto queued = rig.loader->load(file("skipped.png"), kBox, DecodePriority::Current);
    const auto wanted = rig.loader->load(file("newest.png"), kBox, DecodePriority::Current);

    rig.loader->withdrawQueuedExcept(DecodeKind::FullSize, {file("newest.png")});
    QVERIFY(queued.isFinished() && queued.result().withdrawn);
    QVERIFY(!running.isFinished()); // left to finish: it may still be shown

    rig.gate.open.release(100);
    QVERIFY(waitForFuture(running));
    QVERIFY(waitForFuture(wanted));
    QVERIFY(!running.result().withdrawn);
    QCOMPARE(running.result().image.size(), QSize(100, 100));
    QCOMPARE(rig.gate.ranSoFar(), QStringList({"passing.png", "newest.png"}));
  }

  void withdrawnRequestResumesItsCoroutine()
  {
    Rig rig;
    bool resumed = false;
    bool withdrawn = false;
    auto awaiting = [&](ImageLoader &loader) -> QFuture<void> {
      try {
        const DecodedImage decoded = co_await loader.load(file("gone.png"), kFull, DecodePriority::Current);
        withdrawn = decoded.withdrawn;
      } catch (...) {
        withdrawn = true; // however the awaiting reports it, the coroutine resumes
      }
      resumed = true;
    };
    const QFuture<void> coroutine = awaiting(*rig.loader);
    QVERIFY(rig.gate.started.tryAcquire(1, 5000));
    rig.loader->withdrawExcept(DecodeKind::FullSize, {});
    QVERIFY(waitForFuture(coroutine, 2000));
    QVERIFY(resumed);
    QVERIFY(withdrawn);
  }

  void budgetsHoldPerKind()
  {
    Rig rig;
    rig.gate.open.release(100);
    const qint64 full = QImage(100, 100, QImage::Format_RGB32).sizeInBytes();
    const qint64 thumb = QImage(10, 10, QImage::Format_RGB32).sizeInBytes();
    for (const QString name : {"a.png", "b.png", "c.png"}) {
      QVERIFY(waitForFuture(rig.loader->load(file(name), kFull, DecodePriority::Neighbour)));
      QVERIFY(waitForFuture(rig.loader->load(file(name), kThumb, DecodePriority::Thumbnail)));
    }
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::FullSize), 3 * full);
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::Thumbnail), 3 * thumb);

    // Trimming the full-size pictures keeps every thumbnail.
    rig.loader->trimTo(DecodeKind::FullSize, {file("b.png")});
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::FullSize), full);
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::Thumbnail), 3 * thumb);

    // A thumbnail budget of two pictures keeps the two most recent; the
    // full-size picture stays.
    rig.loader->setByteBudget(DecodeKind::Thumbnail, 2 * thumb);
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::Thumbnail), 2 * thumb);
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::FullSize), full);
    const int before = rig.loader->decodeCount();
    QVERIFY(answeredFromCache(*rig.loader, rig.loader->load(file("c.png"), kThumb, DecodePriority::Thumbnail)));
    QVERIFY(waitForFuture(rig.loader->load(file("a.png"), kThumb, DecodePriority::Thumbnail))); // evicted
    QCOMPARE(rig.loader->decodeCount(), before + 1);

    // The most recent picture stays even over the budget.
    rig.loader->setByteBudget(DecodeKind::FullSize, 1);
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::FullSize), full);
  }

  void clearReadsTheDiskAgain()
  {
    Rig rig;
    rig.gate.open.release(1);
    QVERIFY(waitForFuture(rig.loader->load(file("saved.png"), kFull, DecodePriority::Current)));
    const auto inFlight = rig.loader->load(file("flying.png"), kFull, DecodePriority::Current);
    QVERIFY(rig.gate.started.tryAcquire(2, 5000));

    rig.loader->clear(); // a rotation rewrote the files
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::FullSize), 0);
    // A new request does not join the decode that may have read the old file.
    const auto again = rig.loader->load(file("flying.png"), kFull, DecodePriority::Current);
    const auto saved = rig.loader->load(file("saved.png"), kFull, DecodePriority::Current);
    QVERIFY(!saved.isFinished());
    rig.gate.open.release(100);
    QVERIFY(waitForFuture(inFlight)); // its caller still gets an answer...
    QVERIFY(waitForFuture(again));
    QVERIFY(waitForFuture(saved));
    QCOMPARE(rig.gate.ranSoFar(), QStringList({"saved.png", "flying.png", "flying.png", "saved.png"}));
    // ...but only the two decodes made after clear() are kept.
    QCOMPARE(rig.loader->cachedBytes(DecodeKind::FullSize),
             2 * QImage(100, 100, QImage::Format_RGB32).sizeInBytes());
  }

  void shutdownWaitsOnlyForRunningDecodes()
  {
    Rig rig;
    const auto running = rig.loader->load(file("running.png"), kFull, DecodePriority::Current);
    QVERIFY(rig.gate.started.tryAcquire(1, 5000));
    QList<QFuture<DecodedImage>> queued;
    for (const QString name : {"q1.png", "q2.png", "q3.png"})
      queued.append(rig.loader->load(file(name), kFull, DecodePriority::Neighbour));

    // One permit: the running decode ends; a queued one would wait 5 s.
    std::thread opener([&] {
      QThread::msleep(100);
      rig.gate.open.release(1);
    });
    QElapsedTimer timer;
    timer.start();
    rig.loader.reset();
    const qint64 elapsed = timer.elapsed();
    opener.join();
    QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("shutdown took %1 ms").arg(elapsed)));
    QCOMPARE(rig.gate.ranSoFar(), QStringList{"running.png"});
    // Every caller got an answer.
    QVERIFY(running.isFinished());
    for (const auto &future : queued) {
      QVERIFY(future.isFinished());
      QVERIFY(future.result().withdrawn);
    }
  }

  // A folder changed under the viewer: once the cached picture is older
  // than the trust window, it is answered only after a pool thread saw its
  // file unchanged; the old version is not answered for the new one.
  void changedFileIsNotServedFromTheCache_data()
  {
    QTest::addColumn<bool>("sameLength");
    QTest::newRow("rewritten with another length") << false;
    QTest::newRow("same length, newer time") << true;
  }

  void changedFileIsNotServedFromTheCache()
  {
    QFETCH(bool, sameLength);
    Rig rig;
    rig.gate.open.release(100);
    const QString path = testenv::root() + "/changed/" + QTest::currentDataTag() + ".png";
    QVERIFY(testenv::writeFile(path, "version one"));
    QVERIFY(waitForFuture(rig.loader->load(path, kFull, DecodePriority::Current)));
    QVERIFY(answeredFromCache(*rig.loader, rig.loader->load(path, kFull, DecodePriority::Current)));
    QTest::qWait(ImageLoader::kTrustedForMs + 50);
    const auto checked = rig.loader->load(path, kFull, DecodePriority::Current);
    QVERIFY(!checked.isFinished()); // looked at on a pool thread first
    QVERIFY(answeredFromCache(*rig.loader, checked));
    QTest::qWait(ImageLoader::kTrustedForMs + 50);
    QVERIFY(testenv::writeFile(path, sameLength ? "version two" : "the second version"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    const auto again = rig.loader->load(path, kFull, DecodePriority::Current);
    QVERIFY(waitForFuture(again));
    QCOMPARE(rig.loader->decodeCount(), 2); // read again
    QVERIFY(answeredFromCache(*rig.loader, rig.loader->load(path, kFull, DecodePriority::Current)));
  }

  void fullResolutionOnlyForTheImageShown()
  {
    Rig rig;
    rig.gate.open.release(100);
    for (const QString name : {"a.png", "b.png"}) {
      QVERIFY(waitForFuture(rig.loader->load(file(name), kFull, DecodePriority::Current)));
      QVERIFY(waitForFuture(rig.loader->load(file(name), kBox, DecodePriority::Neighbour)));
    }
    rig.loader->dropFullResolutionExcept(file("b.png"));
    QVERIFY(answeredFromCache(*rig.loader, rig.loader->load(file("a.png"), kBox, DecodePriority::Current)));
    QVERIFY(answeredFromCache(*rig.loader, rig.loader->load(file("b.png"), kFull, DecodePriority::Current)));
    QVERIFY(!answeredFromCache(*rig.loader, rig.loader->load(file("a.png"), kFull, DecodePriority::Current)));
  }

  // Looked at on a pool thread, never decoded; and a cached picture whose
  // file is gone is not answered any more.
  void missingAndSpecialFilesFailWithoutADecode()
  {
    Rig rig;
    rig.gate.open.release(100);
    QDir().mkpath(testenv::root() + "/images/folder.png");
    const QString gone = file("gone-later.png");
    QVERIFY(waitForFuture(rig.loader->load(gone, kFull, DecodePriority::Current)));
    QVERIFY(QFile::remove(gone));
    QTest::qWait(ImageLoader::kTrustedForMs + 50);
    const QList<std::pair<QString, FileFailure>> cases = {
        {testenv::root() + "/images/missing.png", FileFailure::Missing},
        {testenv::root() + "/images/folder.png", FileFailure::NotRegular},
        {gone, FileFailure::Missing},
    };
    for (const auto &[path, failure] : cases) {
      const auto future = rig.loader->load(path, kFull, DecodePriority::Current);
      QVERIFY(waitForFuture(future, 5000));
      QVERIFY(future.result().image.isNull());
      QVERIFY(!future.result().withdrawn);
      QCOMPARE(future.result().fileFailure, failure);
    }
    QCOMPARE(rig.gate.ranSoFar(), QStringList{"gone-later.png"});
    QVERIFY(!rig.loader->holds(gone, kFull));
  }

  // The real decoder behind the default loader, end to end.
  void defaultLoaderDecodesRealFiles()
  {
    ImageLoader loader;
    const QString path = testenv::root() + "/real/photo.png";
    QVERIFY(testenv::writeImage(path, 40, 20));
    const auto thumb = loader.load(path, DecodeSize::toWidth(10), DecodePriority::Thumbnail);
    const auto screen = loader.load(path, DecodeSize::withinBox(QSize(20, 20)), DecodePriority::Current);
    QVERIFY(waitForFuture(thumb));
    QVERIFY(waitForFuture(screen));
    QCOMPARE(thumb.result().image.size(), QSize(10, 5));
    QCOMPARE(screen.result().image.size(), QSize(20, 10));
    QCOMPARE(screen.result().fullSize, QSize(40, 20));
  }

  // Whether a load would answer without a decode: only the very size
  // decoded; a file changed since is decoded again when asked.
  void holdsOnlyWhatItCached()
  {
    ImageLoader loader;
    const QString path = testenv::root() + "/held/photo.png";
    QVERIFY(testenv::writeImage(path, 40, 20));
    const DecodeSize screen = DecodeSize::withinBox(QSize(20, 20));
    QVERIFY(!loader.holds(path, screen));
    const auto answer = loader.load(path, screen, DecodePriority::Current);
    QVERIFY(waitForFuture(answer));
    QVERIFY(loader.holds(path, screen));
    QVERIFY(!loader.holds(path, DecodeSize::withinBox(QSize(10, 10))));
    QVERIFY(!loader.holds(path, DecodeSize::full()));
    QTest::qWait(ImageLoader::kTrustedForMs + 50); // past the trust window, another modification time
    QVERIFY(testenv::writeImage(path, 30, 20));
    const auto again = loader.load(path, screen, DecodePriority::Current);
    QVERIFY(waitForFuture(again));
    QCOMPARE(again.result().fullSize, QSize(30, 20));
    QVERIFY(loader.holds(path, screen));
  }
};

QZ_TEST_MAIN(TestImageLoader)
#include "tst_image_loader.moc"
