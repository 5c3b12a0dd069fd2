// The viewer state's loading, navigation, information and drop target, on
// real folders and image files; the window, dialogs and shell are recorded.

#include "support/isolated_test_main.h"
#include "support/viewer_fakes.h"

#include "services/folders/folder_model.h"
#include "settings/settings.h"
#include "services/folders/path_location.h"
#include "viewer/thumb_scroll.h"
#include "viewer/viewer_page_state.h"

#include <QSignalSpy>

#include <cstring>
#include <new>
#include <QTemporaryDir>

namespace {

/// Creates the given files under root: image extensions get a real image
/// (width 10 + its position, height 10), other names a line of text; a name
/// ending in '/' becomes a folder.
void populate(const QString &root, const QStringList &names)
{
  int n = 0;
  for (const QString &name : names) {
    const QString path = root + '/' + name;
    if (name.endsWith('/'))
      QVERIFY(QDir().mkpath(path));
    else if (name.endsWith(".png") || name.endsWith(".jpg"))
      QVERIFY(testenv::writeImage(path, 10 + n, 10));
    else
      QVERIFY(testenv::writeFile(path, "not an image\n"));
    ++n;
  }
}

QStringList under(const QString &root, const QStringList &names)
{
  QStringList paths;
  for (const QString &name : names)
    paths << root + '/' + name;
  return paths;
}

const QString kTitleSuffix = QStringLiteral(" \u2013 QUELT ZALB");
/// The window title for a file name: the name isolated, then the suffix.
QString titleFor(const QString &name) { return QChar(0x2068) + name + QChar(0x2069) + kTitleSuffix; }

} // namespace

class TestViewerPageState : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void init() { Settings::instance().update({.lang = "fr"}); }

  void startsWithAFileListingItsFolderByName()
  {
    QTemporaryDir dir;
    populate(dir.path(), {"b.png", "A.png", "c.txt", "sub/", "sub/z.png"});
    const QString b = dir.path() + "/b.png";

    // Created the way the screen creates it: the start-up path loads at once.
    TestServices services;
    ScriptedConfirmer confirmer;
    ViewerPageState state(b, services.services(), confirmer);
    ViewerPageState *viewer = &state;

    // The file shows at once, alone, before its folder is read.
    QCOMPARE(viewer->files(), QStringList{b});
    QCOMPARE(viewer->current(), std::optional<QString>(b));
    QCOMPARE(services.window.calls, QStringList{"setTitle " + titleFor("b.png")});
    QTRY_COMPARE(viewer->files(), under(dir.path(), {"A.png", "b.png"}));
    QCOMPARE(viewer->index(), 1);
    QCOMPARE(viewer->current(), std::optional<QString>(b));
    QCOMPARE(services.window.calls, QStringList{"setTitle " + titleFor("b.png")}); // not set again
    QTRY_VERIFY(viewer->factsKnown());
    QCOMPARE(viewer->bytes(), QFileInfo(b).size());
    QVERIFY(viewer->bytes() > 0);
    QCOMPARE(viewer->modified(), std::optional<QDateTime>(QFileInfo(b).lastModified()));
    QCOMPARE(viewer->modified()->timeSpec(), Qt::LocalTime);
    // The size is measured on the real file, asynchronously.
    QTRY_COMPARE(viewer->dims(), std::optional<QSize>(QSize(10, 10)));
  }

  void startsWithAFolderAtItsFirstImage()
  {
    QTemporaryDir dir;
    populate(dir.path(), {"zeta.png", "img10.png", "img2.png", "readme.txt"});

    ViewerHarness viewer(dir.path());

    QCOMPARE(viewer->files(), under(dir.path(), {"img10.png", "img2.png", "zeta.png"}));
    QCOMPARE(viewer->index(), 0);
    QCOMPARE(viewer->current(), std::optional<QString>(dir.path() + "/img10.png"));
    QCOMPARE(viewer.titles(), QStringList{titleFor("img10.png")});
  }

  void startsWithoutImage_data()
  {
    QTest::addColumn<bool>("withPath");
    QTest::newRow("no start-up path") << false;
    QTest::newRow("folder without images") << true;
  }
  void startsWithoutImage()
  {
    QFETCH(bool, withPath);
    QTemporaryDir dir;
    populate(dir.path(), {"notes.txt", "sub/", "sub/inner.png"});

    ViewerHarness viewer(withPath ? std::optional<QString>(dir.path()) : std::nullopt);

    QVERIFY(viewer->files().isEmpty());
    QVERIFY(!viewer->hasCurrent());
    QVERIFY(viewer.titles().isEmpty()); // the title is left as it was
    QVERIFY(!viewer->dims());
    QVERIFY(!viewer->canSaveRotation());
  }

  // A path the system refuses for its length (Linux: over 4096 bytes, or one
  // name over 255; Windows: over 32767 UTF-16 units, or one name over 255)
  // opens nothing and says so: held until the screen shows at start-up, at
  // once afterwards, and what was shown stays.
  void pathTooLongToOpenIsTold_data()
  {
    QTest::addColumn<QString>("tail");
    QTest::newRow("one name over 255 bytes") << "/" + QString(300, 'n') + ".png";
    if (platformPathRules() == PathRules::Windows) {
      QTest::newRow("path over 32767 units") << QString("/d").repeated(16400) + "/a.png";
      QTest::newRow("one name over 255 units, under 255 letters") << "/" + QString("\U0001F600").repeated(130) + ".png";
      return;
    }
    QTest::newRow("path over 4096 bytes") << QString("/d").repeated(2100) + "/a.png";
    QTest::newRow("over 4096 bytes, under 4096 letters") << QString("/\u00E9\u00E9").repeated(900) + "/a.png";
  }
  void pathTooLongToOpenIsTold()
  {
    QFETCH(QString, tail);
    QTemporaryDir dir;
    populate(dir.path(), {"a.png", "b.png"});
    const QString tooLong = dir.path() + tail;
    const QString told = "Impossible d'ouvrir ce chemin : il est trop long.";

    // Created the way the screen creates it: the start-up path loads at once.
    TestServices services;
    ScriptedConfirmer confirmer;
    ViewerPageState starting(tooLong, services.services(), confirmer);
    QVERIFY(!starting.hasCurrent());
    QVERIFY(services.window.calls.isEmpty());
    QCOMPARE(starting.takeHeldToast(), told);
    QCOMPARE(starting.takeHeldToast(), QString()); // told once

    ViewerHarness viewer(dir.path() + "/b.png");
    QSignalSpy toasts(viewer.state.get(), &ViewerPageState::toast);
    viewer.load(tooLong);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.at(0).at(0).toString(), told);
    QCOMPARE(viewer->current(), std::optional<QString>(dir.path() + "/b.png"));
    QCOMPARE(viewer->takeHeldToast(), QString());
    viewer.settings.update({.lang = "en"});
    viewer->dropped({tooLong});
    QCOMPARE(toasts.size(), 2);
    QCOMPARE(toasts.at(1).at(0).toString(), "Could not open this path: it is too long.");
  }

  void fileWhoseFolderListsNothingIsShownAlone_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::newRow("file that is not an image") << "notes.txt" << true;
    QTest::newRow("missing image in a missing folder") << "gone/photo.png" << false;
  }
  void fileWhoseFolderListsNothingIsShownAlone()
  {
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    if (exists)
      populate(dir.path(), {name});
    const QString path = dir.path() + '/' + name;
    HeldImageSizes sizes;
    ViewerHarness viewer;
    viewer->setImageSizeSource(sizes.source());

    viewer.load(path);

    QCOMPARE(viewer->files(), QStringList{path});
    QCOMPARE(viewer->current(), std::optional<QString>(path));
    QCOMPARE(viewer->bytes() > 0, exists);
    QCOMPARE(viewer->modified().has_value(), exists);
    sizes.answer(path, std::nullopt);
    QTRY_VERIFY(!sizes.isPending(path));
    QVERIFY(!viewer->dims());
  }

  void loadMatchesTheGivenPathAsALocation()
  {
    QTemporaryDir dir;
    populate(dir.path(), {"a.png", "b.png", "sub/"});
    ViewerHarness viewer;

    viewer.load(dir.path() + "/sub/.././b.png");

    QCOMPARE(viewer->files(), under(dir.path() + "/sub/../.", {"a.png", "b.png"}));
    QCOMPARE(viewer->index(), 1);
  }

  // A path no listing entry matches (here: a letter case the platform's
  // rules distinguish, or a file that is gone) shows the first image.
  void loadWithoutMatchShowsTheFirstImage()
  {
    QTemporaryDir dir;
    populate(dir.path(), {"a.png", "b.png"});
    ViewerHarness viewer;
    const QString typed =
        dir.path() + (platformPathRules() == PathRules::Windows ? "/missing.png" : "/B.png");
    viewer.load(typed);
    QCOMPARE(viewer->files(), under(dir.path(), {"a.png", "b.png"}));
    QCOMPARE(viewer->index(), 0);
  }

  void samePathLocation_data()
  {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<PathRules>("rules");
    QTest::addColumn<bool>("same");
    const auto win = PathRules::Windows;
    const auto posix = PathRules::Posix;
    QTest::newRow("win: letter case") << "C:\\PHOTOS\\A.JPG"
                                      << "C:\\Photos\\a.jpg" << win << true;
    QTest::newRow("win: accented letter case") << "C:\\Été\\É.png"
                                               << "C:\\été\\é.png" << win << true;
    QTest::newRow("win: both separators") << "C:/Photos/a.jpg"
                                          << "C:\\Photos\\a.jpg" << win << true;
    QTest::newRow("win: dot segments") << "C:\\Photos\\.\\x\\..\\a.jpg"
                                       << "C:\\Photos\\a.jpg" << win << true;
    QTest::newRow("win: doubled separator") << "C:\\Photos\\\\a.jpg"
                                            << "C:\\Photos\\a.jpg" << win << true;
    QTest::newRow("win: other file") << "C:\\Photos\\a.jpg"
                                     << "C:\\Photos\\b.jpg" << win << false;
    QTest::newRow("win: other folder") << "C:\\Photos\\a.jpg"
                                       << "D:\\Photos\\a.jpg" << win << false;
    QTest::newRow("posix: letter case") << "/p/A.jpg"
                                        << "/p/a.jpg" << posix << false;
    QTest::newRow("posix: dot segments") << "/p/./x/../a.jpg"
                                         << "/p/a.jpg" << posix << true;
    QTest::newRow("posix: trailing separator") << "/p/"
                                               << "/p" << posix << true;
    QTest::newRow("posix: backslash is a name character") << "/p\\a.jpg"
                                                          << "/p/a.jpg" << posix << false;
    QTest::newRow("posix: same") << "/p/a.jpg"
                                 << "/p/a.jpg" << posix << true;
  }
  void samePathLocation()
  {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(PathRules, rules);
    QFETCH(bool, same);
    QCOMPARE(::samePathLocation(a, b, rules), same);
    QCOMPARE(::samePathLocation(b, a, rules), same);
  }

  void goWrapsAround_data()
  {
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("next") << 3 << qint64(0) << qint64(1) << qint64(1);
    QTest::newRow("next on the last is the first") << 3 << qint64(2) << qint64(1) << qint64(0);
    QTest::newRow("previous on the first is the last") << 3 << qint64(0) << qint64(-1) << qint64(2);
    QTest::newRow("previous") << 3 << qint64(2) << qint64(-1) << qint64(1);
    QTest::newRow("single image, next") << 1 << qint64(0) << qint64(1) << qint64(0);
    QTest::newRow("single image, previous") << 1 << qint64(0) << qint64(-1) << qint64(0);
  }
  void goWrapsAround()
  {
    QFETCH(int, count);
    QFETCH(qint64, start);
    QFETCH(qint64, step);
    QFETCH(qint64, expected);
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < count; ++i)
      names << QString("img%1.png").arg(i);
    populate(dir.path(), names);
    HeldImageSizes sizes;
    ViewerHarness viewer;
    viewer->setImageSizeSource(sizes.source());
    viewer.load(dir.path());
    viewer->jumpTo(start);
    viewer->zoomIn();
    viewer->rotateRight();
    sizes.answer(viewer->current().value(), QSize(5, 5));
    QTRY_VERIFY(viewer->dims().has_value());
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);

    viewer->go(step);

    QCOMPARE(viewer->index(), expected);
    QCOMPARE(viewer->current(), std::optional<QString>(dir.path() + '/' + names.at(expected)));
    // A step always resets zoom, rotation and the size, even onto the same image.
    QCOMPARE(viewer->turns(), 0);
    QVERIFY(viewer->transform().isIdentity());
    QVERIFY(!viewer->dims());
    QVERIFY(!changed.isEmpty());
    QCOMPARE(viewer.titles().last(), titleFor(names.at(expected)));
    // One refresh for the step, one when the file's length and date land.
    QVERIFY(viewer.settle());
    QCOMPARE(changed.count(), 2);
  }

  void goWithoutImagesDoesNothing()
  {
    ViewerHarness viewer;
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);
    viewer->go(1);
    viewer->go(-1);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!viewer->hasCurrent());
  }

  void jumps()
  {
    QTemporaryDir dir;
    populate(dir.path(), {"a.png", "b.png", "c.png", "d.png"});
    ViewerHarness viewer(dir.path() + "/b.png");
    QCOMPARE(viewer->index(), 1);

    viewer->last();
    QCOMPARE(viewer->index(), 3);
    QCOMPARE(viewer.titles().last(), titleFor("d.png"));
    viewer->rotateLeft();
    viewer->first();
    QCOMPARE(viewer->index(), 0);
    QCOMPARE(viewer->turns(), 0);
    viewer->jumpTo(2);
    QCOMPARE(viewer->current(), std::optional<QString>(dir.path() + "/c.png"));
  }

  void endWithoutImagesLeavesNoCurrent()
  {
    ViewerHarness viewer;
    viewer->last();
    QCOMPARE(viewer->index(), -1);
    QVERIFY(!viewer->hasCurrent());
    viewer->first();
    QCOMPARE(viewer->index(), 0);
    QVERIFY(!viewer->hasCurrent());
    QVERIFY(viewer.titles().isEmpty());
  }

  // The slow size of an image stepped past never lands on another image.
  void lateSizeIsDiscarded()
  {
    QTemporaryDir dir;
    populate(dir.path(), {"a.png", "b.png", "c.png"});
    const QStringList files = under(dir.path(), {"a.png", "b.png", "c.png"});
    HeldImageSizes sizes;
    ViewerHarness viewer;
    viewer->setImageSizeSource(sizes.source());
    viewer.load(files[0]);
    QSignalSpy scroll(viewer.state.get(), &ViewerPageState::thumbScrollRequested);
    viewer->go(1);
    QCOMPARE(sizes.asked, files.mid(0, 2));

    sizes.answer(files[1], QSize(20, 10));
    QTRY_COMPARE(viewer->dims(), std::optional<QSize>(QSize(20, 10)));
    QCOMPARE(scroll.count(), 1);
    QCOMPARE(scroll.last().at(0).toLongLong(), thumbScrollOffset(1));

    QVERIFY(viewer.settle());
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);
    sizes.answer(files[0], QSize(999, 999));
    QTRY_COMPARE(scroll.count(), 2); // the strip still follows the current index
    QCOMPARE(viewer->dims(), std::optional<QSize>(QSize(20, 10)));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(scroll.last().at(0).toLongLong(), thumbScrollOffset(1));

    // Coming back to an image asks again; the answer of the older visit of
    // the same path lands too, since it is the same image.
    viewer->go(-1);
    QVERIFY(!viewer->dims());
    sizes.answer(files[0], QSize(30, 10));
    QTRY_COMPARE(viewer->dims(), std::optional<QSize>(QSize(30, 10)));
  }

  // The same through the real, asynchronous measurement of a large picture.
  void lateRealSizeIsDiscarded()
  {
    QTemporaryDir dir;
    QVERIFY(testenv::writeImage(dir.path() + "/a_large.png", 3000, 2000));
    QVERIFY(testenv::writeImage(dir.path() + "/b_small.png", 12, 8));
    ViewerHarness viewer;

    viewer.load(dir.path() + "/a_large.png");
    viewer->go(1);
    QTRY_COMPARE(viewer->dims(), std::optional<QSize>(QSize(12, 8)));
    // Wait for the large picture's measurement (shared with the one in flight).
    QFuture<std::optional<QSize>> large = imageSize(*viewer.converter, viewer.images, dir.path() + "/a_large.png");
    QTRY_VERIFY(large.isFinished());
    QCOMPARE(large.result(), std::optional<QSize>(QSize(3000, 2000)));
    QTest::qWait(20);
    QCOMPARE(viewer->dims(), std::optional<QSize>(QSize(12, 8)));
  }

  // A size that arrives after the state is gone is dropped without touching
  // it. The state's memory is overwritten once it is destroyed, so a query
  // that touched it would read garbage and crash (the sanitizer build also
  // reports the access).
  void sizeAnsweredAfterTheStateIsGone()
  {
    QTemporaryDir dir;
    populate(dir.path(), {"a.png"});
    const QString path = dir.path() + "/a.png";
    HeldImageSizes sizes;
    TestServices services;
    ScriptedConfirmer confirmer;
    alignas(ViewerPageState) std::byte storage[sizeof(ViewerPageState)];
    auto *state = new (storage) ViewerPageState(std::nullopt, services.services(), confirmer);
    state->setImageSizeSource(sizes.source());
    state->load(path);
    const QFuture<void> query = state->info(); // a second query, kept to see it end
    state->~ViewerPageState();
    std::memset(storage, 0xA5, sizeof storage);

    sizes.answer(path, QSize(1, 1));
    sizes.answer(path, QSize(1, 1));
    QTRY_VERIFY(query.isFinished());
    QCOMPARE(sizes.asked, (QStringList{path, path}));
  }

  void thumbScrollTarget_data()
  {
    QTest::addColumn<qint64>("index");
    QTest::addColumn<qint64>("maxExtent");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("first items stay at the start") << qint64(3) << qint64(1000) << qint64(0);
    QTest::newRow("in range") << qint64(10) << qint64(1000) << qint64(620);
    QTest::newRow("clamped to the end") << qint64(40) << qint64(1000) << qint64(1000);
    QTest::newRow("strip without scroll range") << qint64(40) << qint64(0) << qint64(0);
  }
  void thumbScrollTarget()
  {
    QFETCH(qint64, index);
    QFETCH(qint64, maxExtent);
    QFETCH(qint64, expected);
    QCOMPARE(::thumbScrollTarget(index, maxExtent), expected);
  }

  void openAndOpenFolder_data()
  {
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("answer"); // relative; empty = cancelled
    QTest::addColumn<QString>("expected");
    QTest::newRow("image chosen") << false << "other/y.png"
                                  << "other/y.png";
    QTest::newRow("image dialog cancelled") << false << ""
                                            << "photos/b.png";
    QTest::newRow("folder chosen") << true << "other"
                                   << "other/x.png";
    QTest::newRow("folder picker cancelled") << true << ""
                                             << "photos/b.png";
  }
  void openAndOpenFolder()
  {
    QFETCH(bool, folder);
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    populate(dir.path(), {"photos/a.png", "photos/b.png", "other/x.png", "other/y.png"});
    ViewerHarness viewer(dir.path() + "/photos/b.png");
    const std::optional<QString> chosen =
        answer.isEmpty() ? std::nullopt : std::optional<QString>(dir.path() + '/' + answer);
    (folder ? viewer.dialogs.folderAnswer : viewer.dialogs.imageAnswer) = chosen;
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);

    QFuture<void> done = folder ? viewer->openFolder() : viewer->open();
    QTRY_VERIFY(done.isFinished());
    QVERIFY(viewer.settle());

    QCOMPARE(viewer.dialogs.calls, QStringList{folder ? "pickFolder" : "pickImage"});
    QCOMPARE(viewer->current(), std::optional<QString>(dir.path() + '/' + expected));
    QCOMPARE(changed.isEmpty(), answer.isEmpty());
  }

  void dragOverlayFollowsTheDrag()
  {
    ViewerHarness viewer;
    QSignalSpy changed(viewer.state.get(), &ViewerPageState::changed);
    viewer->dragEntered();
    QVERIFY(viewer->dragging());
    viewer->dragExited();
    QVERIFY(!viewer->dragging());
    viewer->dragEntered();
    viewer->dropped({});
    QVERIFY(!viewer->dragging());
    QCOMPARE(changed.count(), 4);
    QVERIFY(!viewer->hasCurrent());
  }

  void dropTakesTheFirstAcceptableItem_data()
  {
    QTest::addColumn<QStringList>("dropped"); // relative to the fixture
    QTest::addColumn<QString>("expected");    // empty = nothing loaded
    QTest::addColumn<int>("count");
    QTest::newRow("text file, then image") << QStringList{"notes.txt", "photos/b.png"} << "photos/b.png" << 2;
    QTest::newRow("folder, then image") << QStringList{"photos", "other/x.png"} << "photos/a.png" << 2;
    QTest::newRow("image, then folder") << QStringList{"other/x.png", "photos"} << "other/x.png" << 1;
    QTest::newRow("missing folder, then image")
        << QStringList{"nothing", "other/x.png"} << "other/x.png" << 1;
    QTest::newRow("folder named like an image") << QStringList{"album.png"} << "album.png/y.png" << 1;
    QTest::newRow("only a text file") << QStringList{"notes.txt"} << "" << 0;
    QTest::newRow("empty folder") << QStringList{"empty"} << "" << 0;
  }
  void dropTakesTheFirstAcceptableItem()
  {
    QFETCH(QStringList, dropped);
    QFETCH(QString, expected);
    QFETCH(int, count);
    QTemporaryDir dir;
    populate(dir.path(),
             {"notes.txt", "photos/a.png", "photos/b.png", "other/x.png", "album.png/y.png", "empty/"});
    ViewerHarness viewer;

    viewer->dragEntered();
    viewer->dropped(under(dir.path(), dropped));

    QVERIFY(!viewer->dragging());
    QVERIFY(viewer.settle());
    QCOMPARE(viewer->files().size(), count);
    if (expected.isEmpty())
      QVERIFY(!viewer->hasCurrent());
    else
      QCOMPARE(viewer->current(), std::optional<QString>(dir.path() + '/' + expected));
  }

  // Neither the slideshow, the sort order, the speed, full screen nor the
  // generation is touched by a load.
  void loadKeepsTheViewingMode()
  {
    QTemporaryDir dir;
    populate(dir.path(), {"a/1.png", "a/2.png", "b/3.png", "b/4.png"});
    ViewerHarness viewer(dir.path() + "/a");
    viewer->setSecondUnitForTests(1000);
    viewer->toggleSlideshow();
    viewer->cycleSpeed();
    viewer->toggleFull();
    viewer->moreMenuSelected("sort");
    QVERIFY(viewer->fullScreen());
    QTRY_VERIFY(viewer.window.calls.contains("setFullScreen 1"));

    viewer.load(dir.path() + "/b");

    QVERIFY(viewer->slideshowRunning());
    QCOMPARE(viewer->speed(), 5);
    QVERIFY(viewer->byDate());
    QVERIFY(viewer->fullScreen());
    QCOMPARE(viewer->generation(), 0);
  }
};

QZ_TEST_MAIN(TestViewerPageState)
#include "tst_viewer_page_state.moc"
