// The viewer's commands: zoom, rotation and its writing back, slideshow,
// full screen, deletion and the More menu, on real folders and images; the
// window, dialogs, confirmation and desktop operations are recorded.

#include "support/isolated_test_main.h"
#include "support/viewer_fakes.h"

#include "settings/settings.h"
#include "viewer/more_menu.h"
#include "viewer/platform_words.h"
#include "viewer/shown_name.h"
#include "viewer/viewer_page_state.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

/// Creates n images named img0.png … in dir; returns their paths in order.
QStringList makeImages(const QString &dir, int n)
{
  QStringList paths;
  for (int i = 0; i < n; ++i) {
    paths << dir + QString("/img%1.png").arg(i);
    // Sizes differ from one image to the next (8 + i by 8), so two images of the same folder can't
    // be mistaken for each other by their dimensions.
    testenv::writeImage(paths.last(), 8 + i, 8);
  }
  return paths;
}

// Reads the first argument of each recorded emission, oldest first. Comparing the whole list
// checks the number and the order of the toasts as well as their words.
QStringList toastTexts(const QSignalSpy &spy)
{
  QStringList texts;
  for (const QList<QVariant> &args : spy)
    texts << args.at(0).toString();
  return texts;
}

// Flattens the menu to "id=label" strings, with "---" for a divider, so one list comparison pins
// ids, words, order and the divider's place. The enabled flag is left out; moreMenuEnabling checks
// it.
QStringList labels(const QList<MoreMenuEntry> &entries)
{
  QStringList result;
  for (const MoreMenuEntry &entry : entries)
    result << (entry.divider ? QString("---") : entry.id + "=" + entry.label);
  return result;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot of the same name
// ending in _data. Tests build their own ViewerHarness: the arrow reaches the page state under
// test, while shell, confirmer and window record what the state asks of the desktop and let a test
// choose, hold or release the answers. Commands that return a QFuture may finish later, so tests
// wait on it with QTRY_VERIFY, which runs the event loop, before they look at results.
class TestViewerCommands : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // Qt Test calls this before each test function and each data row, so the language that
  // toastsFollowTheLanguage leaves in the program's shared store doesn't reach the next test.
  void init() { Settings::instance().update({.lang = "fr"}); }

  // --- Zoom and rotation -------------------------------------------------

  void zoomScalesAroundTheContentOrigin()
  {
    ViewerHarness viewer;
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);
    QSignalSpy transformChanged(viewer.state.get(), &ViewerPageState::transformChanged);
    // One step multiplies the scale by 1.25, so three give 1.25 * 1.25 * 1.25 = 1.953125.
    viewer->zoomIn();
    viewer->zoomIn();
    viewer->zoomIn();
    QCOMPARE(viewer->transform().m11(), 1.953125);
    QCOMPARE(viewer->transform().m22(), 1.953125);
    QCOMPARE(viewer->transform().map(QPointF(0, 0)), QPointF(0, 0));
    // One step out undoes one step in: 1.953125 / 1.25 = 1.5625. With the three steps in and the
    // fit below, that makes the five transformChanged signals counted at the end.
    viewer->zoomOut();
    QVERIFY(qFuzzyCompare(viewer->transform().m11(), 1.5625));
    viewer->fit();
    QVERIFY(viewer->transform().isIdentity());
    // Pan and zoom have their own signal: the rest of the screen stays as it is.
    QCOMPARE(transformChanged.count(), 5);
    QCOMPARE(changed.count(), 0);
  }

  void zoomKeepsThePan()
  {
    ViewerHarness viewer;
    // A point p is mapped to 1.5 * p + (10, 20). Zooming by 2 must double only the scale: (1, 1)
    // then lands on 3 * (1, 1) + (10, 20) = (13, 23). If the zoom were applied after the
    // translation instead, the offset would grow to (20, 40).
    viewer->setTransform(QTransform::fromTranslate(10, 20).scale(1.5, 1.5));
    viewer->zoom(2);
    // The content's origin stays where it stands; content points move away from it.
    QCOMPARE(viewer->transform().map(QPointF(0, 0)), QPointF(10, 20));
    QCOMPARE(viewer->transform().map(QPointF(1, 1)), QPointF(13, 23));
    QCOMPARE(viewer->transform().dx(), 10.0);
    QCOMPARE(viewer->transform().dy(), 20.0);
  }

  // turns is the net count, rights minus lefts, and isn't reduced modulo four: four rights stay 4
  // and five lefts stay -5. Saving is offered only when the picture really ends up turned, so 4 is
  // refused while -5, the same as one left, is accepted. The .heic and .TIFF rows are turned too,
  // yet are refused because of their extension, whatever its case.
  void saveRotationButton_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rights");
    QTest::addColumn<int>("lefts");
    QTest::addColumn<qint64>("turns");
    QTest::addColumn<bool>("offered");
    QTest::newRow("unturned") << "a.png" << 0 << 0 << qint64(0) << false;
    QTest::newRow("one right") << "a.png" << 1 << 0 << qint64(1) << true;
    QTest::newRow("four rights") << "a.png" << 4 << 0 << qint64(4) << false;
    QTest::newRow("one left") << "a.png" << 0 << 1 << qint64(-1) << true;
    QTest::newRow("five lefts") << "a.jpg" << 0 << 5 << qint64(-5) << true;
    QTest::newRow("right and left") << "a.png" << 1 << 1 << qint64(0) << false;
    QTest::newRow("converted format") << "a.heic" << 1 << 0 << qint64(1) << false;
    QTest::newRow("converted, upper case") << "A.TIFF" << 0 << 1 << qint64(-1) << false;
  }
  void saveRotationButton()
  {
    QFETCH(QString, name);
    QFETCH(int, rights);
    QFETCH(int, lefts);
    QFETCH(qint64, turns);
    QFETCH(bool, offered);
    QTemporaryDir dir;
    // The content isn't a picture at all: between the rows only the file name and the number of
    // turns vary, and these decide whether saving is offered.
    QVERIFY(testenv::writeFile(dir.path() + '/' + name, "bytes"));
    // Declared before the viewer so that it is destroyed after it, as the state holds a source
    // obtained from it. The source is set before load so that the load already uses it.
    HeldImageSizes sizes;
    ViewerHarness viewer;
    viewer->setImageSizeSource(sizes.source());
    viewer.load(dir.path() + '/' + name);
    viewer->zoomIn();
    for (int i = 0; i < rights; ++i)
      viewer->rotateRight();
    for (int i = 0; i < lefts; ++i)
      viewer->rotateLeft();
    QCOMPARE(viewer->turns(), turns);
    QCOMPARE(viewer->canSaveRotation(), offered);
    QCOMPARE(viewer->transform().m11(), 1.25); // rotation leaves zoom alone
  }

  // Turns are counted even when no image is open, but there is nothing to write: saveRotation
  // hands back a future that is already finished, which is why no waiting is needed, and the shell
  // isn't called.
  void rotationWithoutImageChangesOnlyTheState()
  {
    ViewerHarness viewer;
    viewer->rotateRight();
    QCOMPARE(viewer->turns(), 1);
    QVERIFY(!viewer->canSaveRotation());
    QFuture<void> done = viewer->saveRotation();
    QVERIFY(done.isFinished());
    QVERIFY(viewer.shell.calls.isEmpty());
  }

  // A real PNG through the real rotation: written turned counter-clockwise.
  void saveRotationWritesTheFile()
  {
    QTemporaryDir dir;
    const QString path = dir.path() + "/pic.png";
    // Twice as wide as high and with two different halves, so that both the swapped dimensions and
    // the direction of the turn can be read off the written file.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The painter is a temporary that ends with this statement, so painting is over before the
    // image is saved.
    QPainter(&image).fillRect(20, 0, 20, 20, Qt::blue); // right half blue
    QVERIFY(image.save(path));
    testenv::writeImage(dir.path() + "/other.png", 5, 5);
    ViewerHarness viewer(path);
    // With real set, the shell still records its calls, as checked below, but the work is passed
    // on and the file is rewritten for good.
    viewer.shell.real = &systemShell();
    // The first measurement must be in before the save; otherwise the 20 x 40 awaited at the end
    // wouldn't prove that the size was measured a second time.
    QTRY_COMPARE(viewer->dims(), std::optional<QSize>(QSize(40, 20)));
    QSignalSpy toasts(viewer.state.get(), &ViewerPageState::toast);

    viewer->rotateLeft();
    QVERIFY(viewer->canSaveRotation());
    QFuture<void> done = viewer->saveRotation();
    QTRY_VERIFY(done.isFinished());

    // The net turns are passed on with their sign: one left turn is -1.
    QCOMPARE(viewer.shell.calls, QStringList{"rotateOnDisk " + path + " -1"});
    QCOMPARE(toastTexts(toasts), QStringList{"Rotation enregistrée."});
    // After a successful write the turn is in the file, so the count goes back to 0; keeping it
    // would show the picture turned twice. The generation goes up by one and is part of the image
    // key, so the same path gets a new key for its new content.
    QCOMPARE(viewer->generation(), 1);
    QCOMPARE(viewer->turns(), 0);
    QVERIFY(!viewer->canSaveRotation());
    QCOMPARE(viewer->imageKey(path), path + "#1");
    const QImage written(path);
    QCOMPARE(written.size(), QSize(20, 40));
    // A counter-clockwise turn takes (x, y) of the 40 x 20 picture to (y, 39 - x). Pixel (10, 5)
    // therefore comes from (34, 10), in the blue half, and (10, 35) from (4, 10), in the red one.
    QCOMPARE(QColor(written.pixel(10, 5)), QColor(Qt::blue)); // the right half is now on top
    QCOMPARE(QColor(written.pixel(10, 35)), QColor(Qt::red));
    // The size is measured again on the rewritten file.
    QTRY_COMPARE(viewer->dims(), std::optional<QSize>(QSize(20, 40)));
  }

  void failedRotationChangesNothing()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 2);
    ViewerHarness viewer(files[0]);
    viewer.shell.rotationFails = true;
    QSignalSpy toasts(viewer.state.get(), &ViewerPageState::toast);
    // Three right turns reach the shell as 3, not shortened to one left turn.
    viewer->rotateRight();
    viewer->rotateRight();
    viewer->rotateRight();

    QFuture<void> done = viewer->saveRotation();
    QTRY_VERIFY(done.isFinished());

    QCOMPARE(viewer.shell.calls, QStringList{"rotateOnDisk " + files[0] + " 3"});
    // The file is as it was, and the person is told so.
    QCOMPARE(toastTexts(toasts), QStringList{"Impossible d'enregistrer la rotation."});
    // Turns and generation stay as they were, so the picture keeps its turned look and saving is
    // still offered for another try.
    QCOMPARE(viewer->turns(), 3);
    QVERIFY(viewer->canSaveRotation());
    QCOMPARE(viewer->generation(), 0);
  }

  // A second save while the first is being written would turn the file
  // twice: the button goes while a write runs, and the command does nothing.
  void oneRotationWriteAtATime()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 2);
    ViewerHarness viewer(files[0]);
    // The fake shell keeps the write open until releaseRotation, which gives the test a lasting
    // moment in which a save is running.
    viewer.shell.holdRotation = true;
    viewer->rotateRight();
    // Created after the turn, so that it counts only what saveRotation itself sends.
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);

    QFuture<void> first = viewer->saveRotation();
    QVERIFY(viewer->savingRotation());
    QVERIFY(!viewer->canSaveRotation());
    QCOMPARE(changed.count(), 1); // the screen hides the button at once
    // The refused save returns a finished future at once, and the shell still has just the one
    // call.
    QFuture<void> second = viewer->saveRotation();
    QVERIFY(second.isFinished());
    QCOMPARE(viewer.shell.calls.filter("rotateOnDisk").size(), 1);

    viewer.shell.releaseRotation();
    QTRY_VERIFY(first.isFinished());
    // Once the write is over the guard is lifted, and generation 1 shows that the file was turned
    // a single time despite two requests.
    QVERIFY(!viewer->savingRotation());
    QCOMPARE(viewer->generation(), 1);
    QCOMPARE(viewer->turns(), 0);
  }

  // The screen may let the state go while it refreshes after a save or a
  // deletion; the confirmation must then not be sent from a destroyed state
  // (the sanitizer build reports the access if it is).
  void stateGoneWhileRefreshingAfterACommand_data()
  {
    QTest::addColumn<bool>("save");
    QTest::newRow("save rotation") << true;
    QTest::newRow("delete") << false;
  }
  void stateGoneWhileRefreshingAfterACommand()
  {
    QFETCH(bool, save);
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 2);
    ViewerHarness viewer(files[0]);
    // Both answers are held back, so neither command can complete before the handler below is
    // armed.
    viewer.shell.holdRotation = true;
    viewer.confirmer.hold = true;
    // Signals sent while the command is starting must not destroy the state: saveRotation already
    // sends changed when the write begins. Only the refresh that follows the answer is meant to do
    // so.
    bool armed = false;
    // Destroys the state from inside its own signal, which means that the code after the emission
    // runs with its object gone.
    QObject::connect(viewer.state.get(), &ViewerPageState::changed, [&] {
      if (armed)
        viewer.state.reset();
    });

    viewer->rotateRight();
    QFuture<void> done = save ? viewer->saveRotation() : viewer->deleteCurrent();
    armed = true;
    if (save)
      viewer.shell.releaseRotation();
    else
      viewer.confirmer.release(true);
    // The future has to finish even though the state is destroyed on the way; a null state
    // afterwards proves that the handler really ran during the refresh.
    QTRY_VERIFY(done.isFinished());
    QVERIFY(!viewer.state);
  }

  // --- Slideshow ---------------------------------------------------------

  void slideshowStepsAndWraps()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 3);
    // Starts on the middle image, so the first tick goes to index 2 and the second has to wrap to
    // 0.
    ViewerHarness viewer(files[1]);
    // Set before the slideshow starts, because the period is worked out from this unit: 3 * 10 =
    // 30 ms.
    viewer->setSecondUnitForTests(10); // 3 "seconds" = 30 ms
    // Turned and zoomed beforehand, so that the 0 turns and the identity transform seen after the
    // first tick show that a step resets both.
    viewer->rotateRight();
    viewer->zoomIn();

    viewer->toggleSlideshow();
    QVERIFY(viewer->slideshowRunning());
    QCOMPARE(viewer->slideshowPeriodMs(), 30);
    QTRY_COMPARE(viewer->index(), 2);
    QCOMPARE(viewer->turns(), 0);
    QVERIFY(viewer->transform().isIdentity());
    QTRY_COMPARE(viewer->index(), 0); // from the last to the first

    viewer->toggleSlideshow();
    QVERIFY(!viewer->slideshowRunning());
    const qint64 stoppedAt = viewer->index();
    // Longer than three periods of 30 ms: a timer that was still running would have moved the
    // index by then.
    QTest::qWait(100);
    QCOMPARE(viewer->index(), stoppedAt);
  }

  // The two counts just below the minimum: an empty folder and a folder with a single image, where
  // a step would have nowhere to go.
  void slideshowNeedsTwoImages_data()
  {
    QTest::addColumn<int>("count");
    QTest::newRow("no image") << 0;
    QTest::newRow("one image") << 1;
  }
  void slideshowNeedsTwoImages()
  {
    QFETCH(int, count);
    QTemporaryDir dir;
    makeImages(dir.path(), count);
    ViewerHarness viewer(dir.path());
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);
    viewer->toggleSlideshow();
    QVERIFY(!viewer->slideshowRunning());
    // A period of -1 stands for no running timer. The refused request still sends changed once.
    QCOMPARE(viewer->slideshowPeriodMs(), -1);
    QCOMPARE(changed.count(), 1);
  }

  void manualStepsDoNotShiftTicks()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 3);
    ViewerHarness viewer(files[0]);
    viewer->toggleSlideshow(); // 3 s, real seconds: no tick during this test
    // Lets a measurable part of the 3 s period pass. After it at most about 2940 ms remain; a step
    // that restarted the timer would bring that back to nearly 3000 and fail the 2950 limit below,
    // which leaves 10 ms of slack.
    QTest::qWait(60);
    const int before = viewer->slideshowRemainingMs();
    viewer->go(1);
    viewer->go(-1);
    viewer->last();
    const int after = viewer->slideshowRemainingMs();
    QVERIFY2(after <= before, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
    QVERIFY(after <= 3000 - 50);
  }

  void speedCyclesAndRestarts()
  {
    QTemporaryDir dir;
    makeImages(dir.path(), 2);
    ViewerHarness viewer(dir.path());
    viewer->toggleSlideshow();
    // The speed starts at 3 s, so four presses walk through 5 and 10, wrap to 3 and go on to 5.
    const QList<qint64> expected{5, 10, 3, 5};
    for (qint64 speed : expected) {
      // Uses up part of the current period, and the next line checks that it did. Without this, a
      // press that leaves the timer alone could look like a restart.
      QTest::qWait(60);
      QVERIFY(viewer->slideshowRemainingMs() <= viewer->slideshowPeriodMs() - 50);
      // A new spy for each round, so the count of 1 belongs to this press alone. No tick can add
      // to it, as the periods here are real seconds and each round lasts only a fraction of one.
      QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);
      viewer->moreMenuSelected("speed");
      QCOMPARE(viewer->speed(), speed);
      QCOMPARE(changed.count(), 1);
      QVERIFY(viewer->slideshowRunning());
      QCOMPARE(viewer->slideshowPeriodMs(), int(speed * 1000));
      // Restarted: the next image comes one full new period later.
      QVERIFY(viewer->slideshowRemainingMs() > speed * 1000 - 40);
    }
  }

  // The speed is a setting of its own: with no slideshow running it still goes from 3 to 5, and no
  // timer is started by the change.
  void speedWithoutSlideshowStartsNothing()
  {
    ViewerHarness viewer;
    viewer->cycleSpeed();
    QCOMPARE(viewer->speed(), 5);
    QVERIFY(!viewer->slideshowRunning());
  }

  // Deletions shrink the folder under a running slideshow: it keeps going,
  // shows the one image left again and again, then ticks on nothing.
  void slideshowOutlivesTheFolderShrinking()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 2);
    ViewerHarness viewer(files[0]);
    // Ticks every 30 ms, so that many fall within the waits below.
    viewer->setSecondUnitForTests(10);
    viewer->toggleSlideshow();

    QFuture<void> done = viewer->deleteCurrent();
    QTRY_VERIFY(done.isFinished());
    QCOMPARE(viewer->files().size(), 1);
    QVERIFY(viewer->slideshowRunning());
    // Created after the deletion, so the refresh that the deletion caused isn't counted.
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);
    // Leaves a turn for a tick to clear: going from the only image to itself still counts as
    // showing it anew, so turns returns to 0 while the index stays 0.
    viewer->rotateRight();
    QTRY_VERIFY(changed.count() > 2); // ticks keep showing the same image
    QTRY_COMPARE(viewer->turns(), 0);
    QCOMPARE(viewer->index(), 0);

    done = viewer->deleteCurrent();
    QTRY_VERIFY(done.isFinished());
    QVERIFY(viewer->files().isEmpty());
    QVERIFY(viewer->slideshowRunning());
    // Forgets the signals of the second deletion; the 100 ms that follow cover more than three
    // periods, none of which may send anything.
    changed.clear();
    QTest::qWait(100);
    QCOMPARE(changed.count(), 0); // ticks do nothing without images
  }

  // --- Full screen -------------------------------------------------------

  void toggleFullAsksTheWindow()
  {
    ViewerHarness viewer;
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);
    QFuture<void> done = viewer->toggleFull();
    QTRY_VERIFY(done.isFinished());
    QVERIFY(viewer->fullScreen());
    QCOMPARE(changed.count(), 1);
    done = viewer->toggleFull();
    QTRY_VERIFY(done.isFinished());
    QVERIFY(!viewer->fullScreen());
    QCOMPARE(viewer.window.calls, (QStringList{"setFullScreen 1", "setFullScreen 0"}));
    QCOMPARE(changed.count(), 2);
  }

  // --- Deletion ----------------------------------------------------------

  void deletion_data()
  {
    // remaining lists the numbers of the images left, and index is the position in that shorter
    // list. For the middle row, removing img1 leaves img0 and img2, and index 1 now means img2.
    // For the last row, index 2 would be past the end and becomes 1. In the cancelled and
    // dismissed rows the trash value plays no part, as the shell isn't reached.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("answer"); // 1 true, 0 false, -1 dismissed
    QTest::addColumn<int>("trash");  // 1 gone, 0 still there, -1 trash unreachable
    QTest::addColumn<QList<int>>("remaining");
    QTest::addColumn<qint64>("index");
    QTest::addColumn<QString>("toast");
    const QString moved = "Image mise à la corbeille."; // the same words on every platform
    // One message serves both failures: the file that is still there and the trash that can't be
    // reached.
    const QString failed = "Impossible de supprimer ce fichier.";
    QTest::newRow("middle: the next takes its place")
        << 3 << 1 << 1 << 1 << QList<int>{0, 2} << qint64(1) << moved;
    QTest::newRow("last: the new last") << 3 << 2 << 1 << 1 << QList<int>{0, 1} << qint64(1) << moved;
    QTest::newRow("first") << 3 << 0 << 1 << 1 << QList<int>{1, 2} << qint64(0) << moved;
    QTest::newRow("only image: welcome") << 1 << 0 << 1 << 1 << QList<int>{} << qint64(0) << moved;
    QTest::newRow("cancelled") << 3 << 1 << 0 << 1 << QList<int>{0, 1, 2} << qint64(1) << "";
    QTest::newRow("dismissed") << 3 << 1 << -1 << 1 << QList<int>{0, 1, 2} << qint64(1) << "";
    QTest::newRow("file stays") << 3 << 2 << 1 << 0 << QList<int>{0, 1, 2} << qint64(2) << failed;
    QTest::newRow("trash unreachable") << 2 << 0 << 1 << -1 << QList<int>{0, 1} << qint64(0) << failed;
  }
  void deletion()
  {
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(int, answer);
    QFETCH(int, trash);
    QFETCH(QList<int>, remaining);
    QFETCH(qint64, index);
    QFETCH(QString, toast);
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), count);
    ViewerHarness viewer(files[start]);
    // Three outcomes of the question: yes, no, and closed without an answer, which is an empty
    // optional and must be treated like no.
    viewer.confirmer.answer = answer < 0 ? std::nullopt : std::optional<bool>(answer == 1);
    viewer.shell.trashResult = trash == 1;
    viewer.shell.trashThrows = trash < 0;
    // A mark on the shown picture: loading another one resets the turns to 0, so a 1 at the end
    // shows that nothing was reloaded.
    viewer->rotateRight();
    QSignalSpy toasts(viewer.state.get(), &ViewerPageState::toast);

    QFuture<void> done = viewer->deleteCurrent();
    QTRY_VERIFY(done.isFinished());

    QCOMPARE(viewer.confirmer.requests.size(), 1);
    const ConfirmRequest &asked = viewer.confirmer.requests[0];
    QCOMPARE(asked.title, QString("Mettre à la corbeille ?"));
    QCOMPARE(asked.content, isolatedFileName(QFileInfo(files[start]).fileName()));
    QCOMPARE(asked.cancelLabel, QString("Annuler"));
    QCOMPARE(asked.confirmLabel, trashConfirmLabel(viewer.settings)); // the platform's words
    // The shell is called only after an explicit yes, and with the path of the image that was
    // current at the start.
    QCOMPARE(viewer.shell.calls,
             answer == 1 ? QStringList{"sendToRecycleBin " + files[start]} : QStringList{});
    QStringList expectedFiles;
    for (int i : remaining)
      expectedFiles << files[i];
    QCOMPARE(viewer->files(), expectedFiles);
    QCOMPARE(viewer->index(), index);
    QCOMPARE(toastTexts(toasts), toast.isEmpty() ? QStringList{} : QStringList{toast});
    const bool removed = expectedFiles.size() < count;
    QCOMPARE(viewer->turns(), removed ? 0 : 1); // info ran only after a removal
    if (expectedFiles.isEmpty()) {
      QVERIFY(!viewer->hasCurrent());
      // The title keeps the deleted image's name.
      QCOMPARE(viewer.titles().last(),
               isolatedFileName(QFileInfo(files[start]).fileName()) + " \u2013 QUELT ZALB");
    }
  }

  // Without a current image there is nothing to ask about: the future is finished on return and no
  // confirmation is opened.
  void deletionWithoutImageAsksNothing()
  {
    ViewerHarness viewer;
    QFuture<void> done = viewer->deleteCurrent();
    QVERIFY(done.isFinished());
    QVERIFY(viewer.confirmer.requests.isEmpty());
  }

  // The slideshow moves on while the question is open: the kept path goes.
  void deletionRemovesTheKeptPath()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 3);
    ViewerHarness viewer(files[0]);
    // Keeps the question open, so that the viewer can move on before the answer is given.
    viewer.confirmer.hold = true;
    QFuture<void> done = viewer->deleteCurrent();
    viewer->go(2); // now on img2
    viewer.confirmer.release(true);
    QTRY_VERIFY(done.isFinished());
    // The path is taken when the command is given, not when the answer arrives: img0 goes,
    // although img2 is current by then.
    QCOMPARE(viewer.shell.calls, QStringList{"sendToRecycleBin " + files[0]});
    QCOMPARE(viewer->files(), (QStringList{files[1], files[2]}));
    QCOMPARE(viewer->index(), 1); // 2 clamped into the shorter list
  }

  // The picture shown when the trash answers stays shown, whether the
  // removed file stood before it, after it, or was it.
  void deletionKeepsTheImageShown_data()
  {
    // Rows hold image numbers, not positions after the removal. In "moved two on", img1 is removed
    // while img3 is shown: img3 slides from index 3 to 2, and the index has to follow it. Only
    // when the removed image is itself the one shown does another picture appear.
    QTest::addColumn<int>("start");   // current when the question opens
    QTest::addColumn<int>("movedTo"); // current when the answer comes
    QTest::addColumn<int>("shown");   // current after the removal (of start)
    QTest::newRow("moved on past it") << 0 << 1 << 1;
    QTest::newRow("moved two on") << 1 << 3 << 3;
    QTest::newRow("moved back before it") << 2 << 1 << 1;
    QTest::newRow("wrapped to the first") << 3 << 0 << 0;
    QTest::newRow("did not move: the next takes its place") << 1 << 1 << 2;
  }
  void deletionKeepsTheImageShown()
  {
    QFETCH(int, start);
    QFETCH(int, movedTo);
    QFETCH(int, shown);
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 4);
    ViewerHarness viewer(files[start]);
    viewer.confirmer.hold = true;
    QFuture<void> done = viewer->deleteCurrent();
    viewer->jumpTo(movedTo);
    viewer.confirmer.release(true);
    QTRY_VERIFY(done.isFinished());
    QCOMPARE(viewer.shell.calls, QStringList{"sendToRecycleBin " + files[start]});
    // Compared by path because the index alone can't tell whether the same picture is still shown
    // once the list has become shorter.
    QCOMPARE(viewer->current(), std::optional<QString>(files[shown]));
    QCOMPARE(viewer.titles().last(),
             isolatedFileName(QFileInfo(files[shown]).fileName()) + " \u2013 QUELT ZALB");
  }

  // The real trash of this machine (the private test home's freedesktop trash).
  void deletionThroughTheRealTrash()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 2);
    // A typographic apostrophe, accents, a space and a plain quote in one name: the path has to
    // reach the real trash unchanged, without any of them being altered or read as quoting.
    QFile::rename(files[1], dir.path() + "/l’été d'Anne.png");
    ViewerHarness viewer(dir.path() + "/l’été d'Anne.png");
    // The call is passed on to the desktop's own shell, so the file really leaves the folder, as
    // the existence check below confirms.
    viewer.shell.real = &systemShell();
    QSignalSpy toasts(viewer.state.get(), &ViewerPageState::toast);
    QFuture<void> done = viewer->deleteCurrent();
    QTRY_VERIFY(done.isFinished());
    QCOMPARE(toastTexts(toasts), QStringList{"Image mise à la corbeille."});
    QVERIFY(!QFileInfo::exists(dir.path() + "/l’été d'Anne.png"));
    QCOMPARE(viewer->files(), QStringList{files[0]});
  }

  // --- More menu ---------------------------------------------------------

  // The words naming the desktop's things come from the platform's file
  // (tst_platform_words pins them for each platform).
  void moreMenuLabels_data()
  {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("byDate");
    QTest::addColumn<QStringList>("expected");
    // Two stores of their own supply the platform's words in either language without touching the
    // program's settings.
    Settings french, english;
    french.update({.lang = "fr"});
    english.update({.lang = "en"});
    // The sort entry names the order it would switch to, not the current one: sorted by name, it
    // offers the date, and the other way round.
    QTest::newRow("fr, by name") << "fr" << false
                                 << QStringList{"with=Ouvrir avec…",
                                                "explorer=" + showInFolderLabel(french),
                                                "copy=Copier le chemin",
                                                "wall=Définir comme fond d'écran",
                                                "sort=Trier par date",
                                                "speed=Vitesse du diaporama : 3 s",
                                                "---",
                                                "delete=" + moveToTrashLabel(french)};
    QTest::newRow("en, by date") << "en" << true
                                 << QStringList{"with=Open with…",
                                                "explorer=" + showInFolderLabel(english),
                                                "copy=Copy path",
                                                "wall=Set as wallpaper",
                                                "sort=Sort by name",
                                                "speed=Slideshow speed : 3 s",
                                                "---",
                                                "delete=" + moveToTrashLabel(english)};
    // Both stores are locals of this function, so the saves that update started have to be over
    // before they are destroyed.
    french.waitForPendingSaves();
    english.waitForPendingSaves();
  }
  void moreMenuLabels()
  {
    QFETCH(QString, lang);
    QFETCH(bool, byDate);
    QFETCH(QStringList, expected);
    Settings settings;
    settings.update({.lang = lang});
    QCOMPARE(labels(moreMenuEntries(true, byDate, 3, settings)), expected);
    // The label must end in the single ellipsis character, U+2026, and not in three full stops.
    QVERIFY(moreMenuEntries(true, byDate, 3, settings).at(0).label.endsWith(QChar(0x2026)));
    settings.waitForPendingSaves();
  }

  void moreMenuEnabling_data()
  {
    QTest::addColumn<bool>("hasImage");
    QTest::newRow("with an image") << true;
    QTest::newRow("without image") << false;
  }
  void moreMenuEnabling()
  {
    QFETCH(bool, hasImage);
    QTemporaryDir dir;
    makeImages(dir.path(), hasImage ? 1 : 0);
    ViewerHarness viewer(dir.path());
    for (const MoreMenuEntry &entry : viewer->moreMenu()) {
      // Sorting and speed act on the viewer and stay available in an empty folder; the other
      // entries work on a file and need one. A divider is never enabled.
      const bool always = entry.id == "sort" || entry.id == "speed";
      QCOMPARE(entry.enabled, !entry.divider && (always || hasImage));
    }
  }

  void sortKeepsTheCurrentImage()
  {
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 3);
    // img0 oldest, img2 newest: the date order reverses the name order.
    const QDateTime now = QDateTime::currentDateTime();
    // img0 gets a time 200 s back, img1 100 s back and img2 the present one. Setting the time
    // needs an open file, and ReadWrite opens it without emptying it.
    for (int i = 0; i < 3; ++i) {
      QFile file(files[i]);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(now.addSecs(-100 * (2 - i)), QFileDevice::FileModificationTime));
    }
    ViewerHarness viewer(files[2]);
    QCOMPARE(viewer->index(), 2);
    QCOMPARE(viewer->moreMenu().at(4).label, QString("Trier par date"));
    // Shows that sorting again resets the turns, even though the same picture stays current.
    viewer->rotateRight();

    viewer->moreMenuSelected("sort");
    QVERIFY(viewer->byDate());
    // The new order comes in later, so the list is read only once the viewer has settled. The flag
    // itself flips at once.
    QVERIFY(viewer.settle());
    QCOMPARE(viewer->files(), (QStringList{files[2], files[1], files[0]}));
    // img2 is the newest and comes first by date, so its index goes from 2 to 0 while the current
    // path stays the same.
    QCOMPARE(viewer->index(), 0);
    QCOMPARE(viewer->current(), std::optional<QString>(files[2]));
    QCOMPARE(viewer->turns(), 0);
    QCOMPARE(viewer->moreMenu().at(4).label, QString("Trier par nom"));

    // The same entry switches back, and the index returns to 2 with the picture.
    viewer->moreMenuSelected("sort");
    QVERIFY(!viewer->byDate());
    QVERIFY(viewer.settle());
    QCOMPARE(viewer->files(), files);
    QCOMPARE(viewer->index(), 2);
    QCOMPARE(viewer->moreMenu().at(4).label, QString("Trier par date"));
  }

  // With no folder open there is no list to order: the flag flips for later use and the screen is
  // told once.
  void sortWithoutImageFlipsOnlyTheFlag()
  {
    ViewerHarness viewer;
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);
    viewer->moreMenuSelected("sort");
    QVERIFY(viewer->byDate());
    QVERIFY(viewer->files().isEmpty());
    QCOMPARE(changed.count(), 1);
  }

  void imageEntriesCallTheShell_data()
  {
    // An empty call means that the shell must not be used. "copy" goes to the clipboard instead,
    // and an id the viewer doesn't know does nothing at all.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("toast");
    QTest::newRow("with") << "with"
                          << "openWith"
                          << "";
    QTest::newRow("explorer") << "explorer"
                              << "showInExplorer"
                              << "";
    QTest::newRow("wall") << "wall"
                          << "setWallpaper"
                          << "Fond d'écran modifié.";
    QTest::newRow("copy") << "copy"
                          << ""
                          << "";
    QTest::newRow("unknown id") << "print"
                                << ""
                                << "";
  }
  void imageEntriesCallTheShell()
  {
    QFETCH(QString, id);
    QFETCH(QString, call);
    QFETCH(QString, toast);
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 2);
    ViewerHarness viewer(files[1]);
    QTRY_VERIFY(viewer->dims().has_value()); // the picture's own measurement refreshes the screen
    // A known text, so that entries other than "copy" can be shown to leave the clipboard alone.
    QGuiApplication::clipboard()->setText("before");
    QSignalSpy toasts(viewer.state.get(), &ViewerPageState::toast);
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);

    viewer->moreMenuSelected(id);

    // Each acts once the file is known to be there, read off the interface thread.
    QTRY_COMPARE(viewer.shell.calls, call.isEmpty() ? QStringList{} : QStringList{call + ' ' + files[1]});
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), id == "copy" ? files[1] : QString("before"));
    QCOMPARE(changed.count(), 0); // nothing on screen changes
    // The wallpaper's toast waits for the desktop's answer; the others have none.
    QTRY_COMPARE(toastTexts(toasts), toast.isEmpty() ? QStringList{} : QStringList{toast});
  }

  void wallpaperToastTellsTheOutcome_data()
  {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("worked");
    QTest::addColumn<QString>("toast");
    QTest::newRow("fr, set") << "fr" << true << "Fond d'écran modifié.";
    QTest::newRow("fr, refused") << "fr" << false << "Impossible de changer le fond d'écran.";
    QTest::newRow("en, set") << "en" << true << "Wallpaper changed.";
    QTest::newRow("en, refused") << "en" << false << "Could not change the wallpaper.";
  }
  void wallpaperToastTellsTheOutcome()
  {
    QFETCH(QString, lang);
    QFETCH(bool, worked);
    QFETCH(QString, toast);
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 1);
    ViewerHarness viewer(files[0]);
    viewer.settings.update({.lang = lang});
    // Decides what the fake desktop answers; the toast has to follow this result and not merely
    // the fact that the request was made.
    viewer.shell.wallpaperResult = worked;
    QSignalSpy toasts(viewer.state.get(), &ViewerPageState::toast);
    viewer->moreMenuSelected("wall");
    QTRY_COMPARE(toastTexts(toasts), QStringList{toast});
    // Leaves time for a second toast to turn up, which the wait above would miss because it stops
    // at the first match.
    QTest::qWait(50);
    QCOMPARE(toasts.size(), 1); // one answer, one toast
  }

  void imageEntriesNeedTheFile_data()
  {
    // The entries that work on the image itself. Sorting and speed are left out, as they stay
    // available without one.
    QTest::addColumn<QString>("id");
    for (const char *id : {"with", "explorer", "copy", "wall", "delete"})
      QTest::newRow(id) << QString(id);
  }
  void imageEntriesNeedTheFile()
  {
    QFETCH(QString, id);
    QTemporaryDir dir;
    const QStringList files = makeImages(dir.path(), 2);
    ViewerHarness viewer(files[0]);
    // Gone behind the viewer's back. Windows refuses to remove a file that is
    // still open, and the viewer may be reading it at that moment: try again.
    // (QTRY_VERIFY evaluates its condition once more when it holds.)
    QTRY_VERIFY(QFile::remove(files[0]) || !QFileInfo::exists(files[0]));
    // Answered with no, so that "delete" can't reach the shell and the empty call list below holds
    // for it as well.
    if (id == "delete")
      viewer.confirmer.answer = false;
    QGuiApplication::clipboard()->setText("before");
    QSignalSpy toasts(viewer.state.get(), &ViewerPageState::toast);
    viewer->moreMenuSelected(id);
    // The file is looked for off the interface thread: the time for that
    // look to come back (a few milliseconds) before nothing may have happened.
    QTest::qWait(150);
    QVERIFY(viewer.shell.calls.isEmpty());
    QVERIFY(toasts.isEmpty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    // "delete" still asks: it only needs a current image.
    QCOMPARE(viewer.confirmer.requests.size(), id == "delete" ? 1 : 0);
  }

  // --- Language ----------------------------------------------------------

  void toastsFollowTheLanguage_data()
  {
    QTest::addColumn<QString>("lang");
    // In the order in which the test brings them about: wallpaper, failed deletion, successful
    // deletion, saved rotation.
    QTest::addColumn<QStringList>("expected");
    Settings english;
    english.update({.lang = "en"});
    QTest::newRow("fr") << "fr"
                        << QStringList{"Fond d'écran modifié.", "Impossible de supprimer ce fichier.",
                                       "Image mise à la corbeille.", "Rotation enregistrée."};
    QTest::newRow("en") << "en"
                        << QStringList{"Wallpaper changed.", "Could not delete this file.",
                                       movedToTrashMessage(english), "Rotation saved."};
    english.waitForPendingSaves();
  }
  void toastsFollowTheLanguage()
  {
    QFETCH(QString, lang);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    // Three images, so that one is still current after the deletion and can be turned and saved.
    const QStringList files = makeImages(dir.path(), 3);
    ViewerHarness viewer(files[0]);
    viewer.settings.update({.lang = lang}); // after creation: texts are chosen when shown
    // The state speaks the language of the store it was given, not the program's.
    Settings::instance().update({.lang = lang == "fr" ? "en" : "fr"});
    QSignalSpy toasts(viewer.state.get(), &ViewerPageState::toast);

    viewer->moreMenuSelected("wall");
    QTRY_COMPARE(toasts.size(), 1); // told once the desktop has answered
    // The failing deletion comes first: it leaves the image in place, and the second attempt can
    // then remove it.
    viewer.shell.trashResult = false;
    QFuture<void> done = viewer->deleteCurrent();
    QTRY_VERIFY(done.isFinished());
    viewer.shell.trashResult = true;
    done = viewer->deleteCurrent();
    QTRY_VERIFY(done.isFinished());
    // Turns the image that took the deleted one's place, since the deletion reset the turns to 0
    // and there would be nothing to save.
    viewer->rotateRight();
    done = viewer->saveRotation();
    QTRY_VERIFY(done.isFinished());

    QCOMPARE(toastTexts(toasts), expected);
    const ConfirmRequest &asked = viewer.confirmer.requests.last();
    // Only English is checked here; deletion() already pins the French words of the question.
    if (lang == "en") {
      QCOMPARE(asked.title, trashQuestionTitle(viewer.settings));
      QCOMPARE(asked.cancelLabel, QString("Cancel"));
      QCOMPARE(asked.confirmLabel, trashConfirmLabel(viewer.settings));
    }
  }
};

// The .moc file is included after this because the class with Q_OBJECT is defined in a source
// file, not in a header, and its generated code needs the full definition.
QZ_TEST_MAIN(TestViewerCommands)
#include "tst_viewer_commands.moc"
