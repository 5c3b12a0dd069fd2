// The viewer screen's widgets over a real viewer state on real image files:
// enabling and visibility rules, the keys, drops, relabelling on a settings
// change, the More menu and the message bar.

#include "support/viewer_fakes.h"
#include "support_ui/isolated_widget_test_main.h"

#include "core/async.h"
#include "settings/accent.h"
#include "settings/settings.h"
#include "ui/viewer/image_area.h"
#include "ui/viewer/info_line_label.h"
#include "ui/viewer/viewer_more_menu.h"
#include "ui/viewer/viewer_page.h"
#include "ui/viewer/viewer_toolbar.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/toast_bar.h"
#include "viewer/info_line.h"
#include "viewer/viewer_page_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

namespace {

/// A folder of count small PNGs named 1.png, 2.png, ...
QStringList makeImages(const QTemporaryDir &dir, int count)
{
  // Paths come back in creation order, so paths.at(2) is 3.png, and a count of 0 gives an empty
  // list. Callers must not take first() of that; they pass std::nullopt instead.
  QStringList paths;
  for (int i = 1; i <= count; ++i) {
    paths << dir.filePath(QString::number(i) + ".png");
    // The same 8 by 6 size that Screen's size source answers, so the file and the reported size
    // agree.
    testenv::writeImage(paths.last(), 8, 6);
  }
  return paths;
}

/// A harness whose sizes answer at once, so no decode outlives a test.
struct Screen
{
  // Declared before page because page is built from references to the harness's state and
  // settings. Members are destroyed in reverse order, so the page goes before what it refers to.
  ViewerHarness harness;
  ViewerPage page;

  // The page exists before the load, so it has to follow the state from no image to an opened one.
  // It is left hidden: a test shows it itself once its own starting state is set.
  explicit Screen(const std::optional<QString> &path) : page(*harness.state, harness.settings)
  {
    // Installed before load(), so a size asked for during the load already gets the ready answer.
    harness->setImageSizeSource(
        [](const QString &) { return readyFuture(std::optional<QSize>(QSize(8, 6))); });
    if (path)
      harness.load(*path);
    // A fixed window size for the layout and drop positions; longNameIsCutNotTheFacts() overrides
    // the width.
    page.resize(900, 600);
  }
  ViewerPageState &state() { return *harness.state; }
  Settings &settings() { return harness.settings; }
  // Looks a child up by object name and type, and gives null when there is none. The welcome check
  // relies on that null.
  template <class T = QWidget> T *find(const QString &name) const { return page.findChild<T *>(name); }
};

/// Counts the paint events a widget receives.
struct PaintCounter : QObject
{
  // Counting starts here, so frames painted before the counter was made are left out. QObject
  // drops the filter by itself when the counter is destroyed.
  explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject *, QEvent *event) override
  {
    // The comparison adds 1 or 0. Returning false afterwards lets the event go on to the widget,
    // so watching does not change how it paints.
    paints += event->type() == QEvent::Paint;
    return false;
  }
  int paints = 0;
};

/// A drag event whose source proposes the given action (as a file manager
/// does: Qt's own offscreen drag always proposes a copy).
template <class Event> struct Proposing : Event
{
  // Builds the real event from the forwarded arguments, then overwrites two protected fields of
  // QDropEvent: the one proposedAction() reads and the one dropAction() starts from. The this-> is
  // needed because Event is a template parameter, so its members are not looked up otherwise.
  template <class... Args>
  explicit Proposing(Qt::DropAction proposed, Args &&...args) : Event(std::forward<Args>(args)...)
  {
    this->m_defaultAction = proposed;
    this->m_dropAction = proposed;
  }
};

// m11 is a transform's horizontal scale. It equals the zoom as long as transform() holds no
// rotation: the R and L rows expect 1.25 after a quarter turn, where a rotated matrix would give
// 0.
double scaleOf(const ViewerPageState &state) { return state.transform().m11(); }

} // namespace

// Qt Test calls each private slot as a test, once per row when a matching _data slot exists. Tests
// build their own state and page, so nothing carries over from one row to the next. Widgets are
// found by object name, which makes those names part of what is tested.
class TestViewerPage : public QObject
{
  Q_OBJECT

private Q_SLOTS:

  // The arrows show from one image up, but the strip needs two. Full screen hides the toolbar,
  // arrows and strip, while the welcome content depends on the missing image alone and stays in
  // full screen.
  void enablingAndVisibilityFollowTheState_data()
  {
    QTest::addColumn<int>("images");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("imageButtonsEnabled");
    QTest::addColumn<bool>("arrows");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<bool>("toolbar");
    QTest::addColumn<bool>("welcome");
    QTest::newRow("no image") << 0 << false << false << false << false << true << true;
    QTest::newRow("one image") << 1 << false << true << true << false << true << false;
    QTest::newRow("two images") << 2 << false << true << true << true << true << false;
    QTest::newRow("two images, full screen") << 2 << true << true << false << false << false << false;
    QTest::newRow("no image, full screen") << 0 << true << false << false << false << false << true;
  }
  void enablingAndVisibilityFollowTheState()
  {
    QFETCH(int, images);
    QFETCH(bool, fullScreen);
    QFETCH(bool, imageButtonsEnabled);
    QFETCH(bool, arrows);
    QFETCH(bool, strip);
    QFETCH(bool, toolbar);
    QFETCH(bool, welcome);
    QTemporaryDir dir;
    const QStringList paths = makeImages(dir, images);
    // The test on images guards first(), which must not be called on the empty list of the "no
    // image" rows.
    Screen screen(images ? std::optional(paths.first()) : std::nullopt);
    if (fullScreen)
      screen.state().toggleFull();
    screen.page.show();
    // isVisible() is false for a child of a hidden window, so visibility is read after show().
    // This first check polls because a full screen change may be answered later; the ones below
    // then read at once.
    QTRY_COMPARE(screen.find("viewer-toolbar")->isVisible(), !fullScreen); // after the window answered

    // These act on a picture, so they are enabled and disabled as one group. The four in the next
    // loop must work without one, or nothing could be opened from an empty viewer.
    for (const char *name : {"tool-previous", "tool-next", "tool-zoom-out", "tool-fit", "tool-zoom-in",
                             "tool-rotate-left", "tool-rotate-right", "tool-slideshow"})
      QCOMPARE(screen.find(name)->isEnabled(), imageButtonsEnabled);
    for (const char *name : {"tool-open", "tool-open-folder", "tool-full-screen", "tool-more"})
      QVERIFY2(screen.find(name)->isEnabled(), name);
    QCOMPARE(screen.find("viewer-arrow-previous")->isVisible(), arrows);
    QCOMPARE(screen.find("viewer-arrow-next")->isVisible(), arrows);
    QCOMPARE(screen.find("viewer-strip-slot")->isVisible(), strip);
    QCOMPARE(screen.find("viewer-toolbar")->isVisible(), toolbar);
    // Built only once it shows: a window opened on a picture has none.
    const QWidget *welcomeContent = screen.find("viewer-welcome");
    // The pointer is tested first because find() gives null when the content was never built; null
    // then counts as not shown.
    QCOMPARE(welcomeContent && welcomeContent->isVisible(), welcome);
    QVERIFY(screen.find("viewer-image-area")->isVisible());
    QCOMPARE(screen.find<ElidedLabel>("viewer-info-line")->text().isEmpty(), images == 0);
    // No row turns the picture, so there is nothing to save in any of them.
    QVERIFY(!screen.find("tool-save-rotation")->isVisible());
    // Heights are compared only where the widget shows, since a hidden one need not have been laid
    // out.
    if (toolbar) {
      QCOMPARE(screen.find("viewer-toolbar")->height(), 48);
      if (strip)
        QCOMPARE(screen.find("viewer-strip-slot")->height(), 84);
    }
  }

  // The ground is opaque near-black in both themes; the toolbar is the ribbon.
  void areaAndToolbarColours_data()
  {
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
  }
  void areaAndToolbarColours()
  {
    QFETCH(bool, dark);
    Screen screen(std::nullopt);
    screen.settings().update({.dark = dark});
    screen.page.show();
    // grab() renders the widget itself, so the colours do not depend on what else is on the
    // screen.
    const QImage area = screen.page.imageArea()->grab().toImage();
    // Sampled near the corner: without an image the area also holds the welcome content, which a
    // point nearer the middle could hit. The expected value is a constant, the same for both rows.
    QCOMPARE(area.pixel(3, 3), QColor(0x0B, 0x0A, 0x0E).rgb());
    const QImage bar = screen.page.toolbar()->grab().toImage();
    // Two pixels below the top edge, to meet the bar's own ground rather than a button. The
    // expected colour is asked of Accent with the current settings, so it follows the theme.
    QCOMPARE(bar.pixel(bar.width() / 2, 2), Accent::ribbon(screen.settings()).rgb());
  }

  // Turns are signed quarter turns, positive to the right. What counts is the remainder after full
  // circles: 4 brings the picture upright again and hides the button, 5 stands like 1 and shows
  // it. The .heic row stays hidden although it is turned.
  void saveRotationShowsOnlyForATurnedNativeFile_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("shown");
    QTest::newRow("not turned") << "a.png" << 0 << false;
    QTest::newRow("turned right") << "a.png" << 1 << true;
    QTest::newRow("turned left") << "a.png" << -1 << true;
    QTest::newRow("four quarter turns") << "a.png" << 4 << false;
    QTest::newRow("five quarter turns") << "a.png" << 5 << true;
    QTest::newRow("converted format") << "a.heic" << 1 << false;
  }
  void saveRotationShowsOnlyForATurnedNativeFile()
  {
    QFETCH(QString, name);
    QFETCH(int, turns);
    QFETCH(bool, shown);
    QTemporaryDir dir;
    // A PNG inside, whatever the name says.
    QVERIFY(testenv::writeImage(dir.filePath("made.png"), 8, 6));
    // The rename is skipped for a row already named made.png, because QFile::rename refuses a
    // target that exists.
    QVERIFY(name == "made.png" || QFile::rename(dir.filePath("made.png"), dir.filePath(name)));
    Screen screen(dir.filePath(name));
    screen.page.show();
    // The sign picks the direction and the absolute value the number of steps, so -1 is one left
    // turn and 0 runs no step.
    for (int i = 0; i < qAbs(turns); ++i)
      turns > 0 ? screen.state().rotateRight() : screen.state().rotateLeft();
    // Read after show(), as the button could not be visible in a hidden page. The text is checked
    // in French, the language the harness starts with.
    auto *save = screen.find<QAbstractButton>("tool-save-rotation");
    QCOMPARE(save->isVisible(), shown);
    if (save->isVisible())
      QCOMPARE(save->text(), QStringLiteral("Enregistrer la rotation"));
  }

  void keysDriveTheState_data()
  {
    // Start: five images, the third current, zoomed in once; the snapshot
    // after one key press.
    QTest::addColumn<int>("key");
    // Modifiers and keys travel as ints in the table and are cast back to Qt's types at the click.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("startFull");
    QTest::addColumn<QString>("expected");
    const int none = Qt::NoModifier;
    // Fields in order: position from 0, quarter turns, zoom, full screen, slideshow running, open
    // dialogs called, delete questions asked. It is the starting state itself, so a key that must
    // do nothing has to reproduce it whole.
    const QString untouched = "index 2 turns 0 scale 1.25 full 0 show 0 open 0 ask 0";
    // Going to another picture drops the zoom, so the scale reads 1 and not 1.25. From index 2,
    // Right gives 3, Left 1, Home 0 and End 4.
    const QString stepped = "index %1 turns 0 scale 1 full 0 show 0 open 0 ask 0";
    QTest::newRow("Right") << int(Qt::Key_Right) << none << false << stepped.arg(3);
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << false << stepped.arg(3);
    QTest::newRow("Left") << int(Qt::Key_Left) << none << false << stepped.arg(1);
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << none << false << stepped.arg(1);
    QTest::newRow("Home") << int(Qt::Key_Home) << none << false << stepped.arg(0);
    QTest::newRow("End") << int(Qt::Key_End) << none << false << stepped.arg(4);
    // An arrow on the keypad arrives with KeypadModifier and must still step, so that modifier
    // cannot simply be refused along with Ctrl, Shift and Alt.
    QTest::newRow("keypad Right (Num Lock off)")
        << int(Qt::Key_Right) << int(Qt::KeypadModifier) << false << stepped.arg(3);
    QTest::newRow("Ctrl+Right does nothing")
        << int(Qt::Key_Right) << int(Qt::ControlModifier) << false << untouched;
    QTest::newRow("Shift+Right does nothing")
        << int(Qt::Key_Right) << int(Qt::ShiftModifier) << false << untouched;
    QTest::newRow("Alt+Left does nothing") << int(Qt::Key_Left) << int(Qt::AltModifier) << false << untouched;
    QTest::newRow("Space") << int(Qt::Key_Space) << none << false
                           << "index 2 turns 0 scale 1.25 full 0 show 1 open 0 ask 0";
    QTest::newRow("Ctrl+Space does nothing")
        << int(Qt::Key_Space) << int(Qt::ControlModifier) << false << untouched;
    QTest::newRow("F11") << int(Qt::Key_F11) << none << false
                         << "index 2 turns 0 scale 1.25 full 1 show 0 open 0 ask 0";
    // Leaving full screen brings back exactly the starting state, so this row and "Escape in full
    // screen" share the string of the keys that do nothing.
    QTest::newRow("F11 in full screen") << int(Qt::Key_F11) << none << true << untouched;
    QTest::newRow("Escape outside full screen") << int(Qt::Key_Escape) << none << false << untouched;
    QTest::newRow("Escape in full screen") << int(Qt::Key_Escape) << none << true << untouched;
    // Here the key is ignored while full screen is on, so full stays 1 and the untouched string
    // does not fit.
    QTest::newRow("Shift+Escape in full screen") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << true
                                                 << "index 2 turns 0 scale 1.25 full 1 show 0 open 0 ask 0";
    // Stepping resets the zoom but keeps full screen.
    QTest::newRow("Right in full screen")
        << int(Qt::Key_Right) << none << true << "index 3 turns 0 scale 1 full 1 show 0 open 0 ask 0";
    // The question is asked once and the scripted confirmer refuses, so the index and zoom stay as
    // they were.
    QTest::newRow("Delete asks") << int(Qt::Key_Delete) << none << false
                                 << "index 2 turns 0 scale 1.25 full 0 show 0 open 0 ask 1";
    QTest::newRow("Shift+Delete does nothing")
        << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << false << untouched;
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << false
                            << "index 2 turns 0 scale 1.25 full 0 show 0 open 1 ask 0";
    QTest::newRow("O alone does nothing") << int(Qt::Key_O) << none << false << untouched;
    QTest::newRow("Ctrl+Shift+O does nothing")
        << int(Qt::Key_O) << int(Qt::ControlModifier | Qt::ShiftModifier) << false << untouched;
    // One step multiplies or divides by 1.25: from 1.25, in gives 1.25 × 1.25 = 1.5625 and out
    // gives 1.25 / 1.25 = 1.
    const QString zoomedIn = "index 2 turns 0 scale 1.5625 full 0 show 0 open 0 ask 0";
    const QString zoomedOut = "index 2 turns 0 scale 1 full 0 show 0 open 0 ask 0";
    QTest::newRow("+") << int(Qt::Key_Plus) << none << false << zoomedIn;
    // On many layouts + is itself a shifted key, so Shift has to be let through here, although
    // Shift with a letter such as R is refused.
    QTest::newRow("+ typed with Shift") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << false << zoomedIn;
    QTest::newRow("keypad +") << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << false << zoomedIn;
    QTest::newRow("Ctrl++ does nothing")
        << int(Qt::Key_Plus) << int(Qt::ControlModifier) << false << untouched;
    QTest::newRow("-") << int(Qt::Key_Minus) << none << false << zoomedOut;
    QTest::newRow("keypad -") << int(Qt::Key_Minus) << int(Qt::KeypadModifier) << false << zoomedOut;
    QTest::newRow("Alt+- does nothing") << int(Qt::Key_Minus) << int(Qt::AltModifier) << false << untouched;
    // The fitted scale reads 1, the same as one step out from 1.25, which is why this row can
    // share the zoomed-out string.
    QTest::newRow("0 fits") << int(Qt::Key_0) << none << false << zoomedOut;
    // Unlike + and -, the digit 0 is not taken from the keypad.
    QTest::newRow("keypad 0 does nothing") << int(Qt::Key_0) << int(Qt::KeypadModifier) << false << untouched;
    QTest::newRow("Ctrl+0 does nothing") << int(Qt::Key_0) << int(Qt::ControlModifier) << false << untouched;
    // Turning keeps the zoom, unlike stepping to another picture.
    QTest::newRow("R") << int(Qt::Key_R) << none << false
                       << "index 2 turns 1 scale 1.25 full 0 show 0 open 0 ask 0";
    QTest::newRow("L") << int(Qt::Key_L) << none << false
                       << "index 2 turns -1 scale 1.25 full 0 show 0 open 0 ask 0";
    QTest::newRow("Shift+R does nothing") << int(Qt::Key_R) << int(Qt::ShiftModifier) << false << untouched;
    QTest::newRow("Ctrl+L does nothing") << int(Qt::Key_L) << int(Qt::ControlModifier) << false << untouched;
  }
  void keysDriveTheState()
  {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, startFull);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QStringList paths = makeImages(dir, 5);
    Screen screen(paths.at(2));
    screen.harness.confirmer.answer = false; // asked, then nothing is deleted
    screen.page.show();
    // Without an active window there is no focus widget, and the key below would have nowhere to
    // go.
    QVERIFY(QTest::qWaitForWindowActive(&screen.page));
    // The wait lets the switch finish before the key is sent; otherwise a row could press its key
    // halfway into full screen.
    if (startFull) {
      screen.state().toggleFull();
      QTRY_VERIFY(screen.state().fullScreen());
    }
    // Moves the scale off 1, so that a key that does nothing can be told from one that fits or
    // steps, both of which end at 1. Done after the full screen switch, so both modes start from
    // 1.25.
    screen.state().zoomIn();

    // The key goes where the keyboard focus is, as a real key press would.
    QCOMPARE(QApplication::focusWidget(), &screen.page);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    const ViewerPageState &s = screen.state();
    // arg() writes a double in its short form, so a scale of 1 prints as "1" and 1.5625 in full,
    // matching the expected strings.
    const QString snapshot = QStringLiteral("index %1 turns %2 scale %3 full %4 show %5 open %6 ask %7")
                                 .arg(s.index())
                                 .arg(s.turns())
                                 .arg(scaleOf(s))
                                 .arg(int(s.fullScreen()))
                                 .arg(int(s.slideshowRunning()))
                                 .arg(screen.harness.dialogs.calls.size())
                                 .arg(screen.harness.confirmer.requests.size());
    QCOMPARE(snapshot, expected);
    // The Space row leaves the slideshow running; it is stopped before the screen is torn down.
    if (s.slideshowRunning())
      screen.state().toggleSlideshow();
  }

  // One press and two repeats make three steps, from index 0 to 3. With five pictures that is
  // short of the last one, so reaching the end cannot hide a wrong count.
  void heldKeyRepeats()
  {
    QTemporaryDir dir;
    const QStringList paths = makeImages(dir, 5);
    Screen screen(paths.first());
    screen.page.show();
    QVERIFY(QTest::qWaitForWindowActive(&screen.page));
    QTest::keyPress(&screen.page, Qt::Key_Right);
    for (int i = 0; i < 2; ++i) {
      // The last argument marks the event as an auto-repeat, which is what tells a held key from
      // three separate presses.
      QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    }
    QTest::keyRelease(&screen.page, Qt::Key_Right);
    QCOMPARE(screen.state().index(), 3);
  }

  void buttonsNeverTakeTheKeyboard()
  {
    // Three pictures are enough for the slideshow to have somewhere to go; the test itself stays
    // on the first.
    QTemporaryDir dir;
    Screen screen(makeImages(dir, 3).first());
    screen.page.show();
    QVERIFY(QTest::qWaitForWindowActive(&screen.page));
    // Clicking a toolbar button leaves the focus with the page: Space then
    // starts the slideshow instead of pressing the button again.
    QTest::mouseClick(screen.find("tool-rotate-right"), Qt::LeftButton);
    // The turn count shows how often the button was pressed. If Space reached the button instead
    // of the page, the second check on turns() would find 2.
    QCOMPARE(screen.state().turns(), 1);
    QCOMPARE(QApplication::focusWidget(), &screen.page);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(screen.state().slideshowRunning());
    QCOMPARE(screen.state().turns(), 1);
    screen.state().toggleSlideshow();
  }

  void activatingTheWindowRepaintsNothing()
  {
    QTemporaryDir dir;
    Screen screen(makeImages(dir, 3).first());
    screen.page.show();
    QVERIFY(QTest::qWaitForWindowActive(&screen.page));
    // Waiting before the counter is installed keeps the window's own first paints out of the
    // count.
    QTest::qWait(50); // the first frames
    // The page shows no focus mark: a window activated again (the keyboard
    // back with the page) must not cost a frame of the whole window.
    PaintCounter toolbar(screen.page.toolbar());
    // The two events a page gets when its window is left and activated again, sent by hand so the
    // test does not depend on a second window or on the window system.
    for (const QEvent::Type type : {QEvent::FocusOut, QEvent::FocusIn}) {
      QFocusEvent event(type, Qt::ActiveWindowFocusReason);
      QApplication::sendEvent(&screen.page, &event);
    }
    // update() only schedules a paint, so the event loop has to run before a count of 0 means
    // anything.
    QTest::qWait(50);
    QCOMPARE(toolbar.paints, 0);
  }

  // A button inside the area must not block a drop, while the widgets around the area must refuse
  // one.
  void onlyTheImageAreaTakesDrops_data()
  {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("image area") << "viewer-image-area" << true;
    QTest::newRow("welcome button inside the area") << "welcome-open-image" << true;
    QTest::newRow("toolbar") << "viewer-toolbar" << false;
    QTest::newRow("toolbar button") << "tool-open" << false;
    QTest::newRow("thumbnail strip") << "viewer-strip-slot" << false;
  }
  void onlyTheImageAreaTakesDrops()
  {
    QFETCH(QString, target);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QStringList paths = makeImages(dir, 2);
    QTemporaryDir other;
    // The second file of another folder, so it differs from the picture already open and the last
    // check can tell whether the drop was loaded.
    const QString dropped = makeImages(other, 3).at(1);
    // The welcome content shows without an image.
    Screen screen(target.startsWith("welcome") ? std::nullopt : std::optional(paths.first()));
    screen.page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.page));

    // Through the window, the way a real drag arrives: Qt picks the widget.
    QWidget *widget = screen.find(target);
    QVERIFY(widget && widget->isVisible());
    // An event sent to the window carries window coordinates, so the widget's centre is mapped to
    // the page, which is the top-level widget.
    const QPoint at = widget->mapTo(&screen.page, widget->rect().center());
    // Drag events keep a pointer to the data, so it has to outlive both events below.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dropped)});
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The window handle exists once the window has been exposed, hence the wait above.
    QApplication::sendEvent(screen.page.windowHandle(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QCOMPARE(screen.state().dragging(), accepted);
    QCOMPARE(screen.find("viewer-drop-overlay")->isVisible(), accepted);

    // Sent in the refused rows too: there the drop must load nothing and leave the first picture
    // current.
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen.page.windowHandle(), &drop);
    QVERIFY(!screen.state().dragging());
    QVERIFY(!screen.find("viewer-drop-overlay")->isVisible());
    QCOMPARE(screen.state().current() == dropped, accepted);
  }

  // A file manager that is told "moved" deletes its file: whatever the
  // source offers or proposes, the area takes a copy (or a link), never a
  // move. The events go straight to the area: a source such as a file
  // manager on Windows proposes the move itself, which Qt's own offscreen
  // drag never does.
  void dropsAreNeverMoves_data()
  {
    // Ints stand in for the flag types so that combinations such as move and copy fit the table.
    QTest::addColumn<int>("offered");  // Qt::DropActions
    QTest::addColumn<int>("proposed"); // Qt::DropAction
    QTest::addColumn<int>("taken");    // Qt::DropAction; IgnoreAction = refused
    const int move = Qt::MoveAction, copy = Qt::CopyAction, link = Qt::LinkAction;
    // With move and copy offered and a move proposed, the area must answer copy. With move and
    // link there is no copy to take, so it answers link. A move alone leaves nothing acceptable,
    // and the drag is refused.
    QTest::newRow("move or copy, move proposed: copy") << (move | copy) << move << copy;
    QTest::newRow("move, copy or link, move proposed: copy") << (move | copy | link) << move << copy;
    QTest::newRow("move or link, move proposed: link") << (move | link) << move << link;
    QTest::newRow("move or copy, copy proposed: copy") << (move | copy) << copy << copy;
    QTest::newRow("copy") << copy << copy << copy;
    QTest::newRow("move only: refused") << move << move << int(Qt::IgnoreAction);
  }
  void dropsAreNeverMoves()
  {
    QFETCH(int, offered);
    QFETCH(int, proposed);
    QFETCH(int, taken);
    const bool accepted = taken != Qt::IgnoreAction;
    QTemporaryDir dir;
    const QStringList paths = makeImages(dir, 2);
    Screen screen(std::nullopt);
    screen.page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.page));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(paths[1])});
    ImageArea *area = screen.page.imageArea();
    const QPoint at = area->rect().center();
    const Qt::DropActions actions(offered);

    Proposing<QDragEnterEvent> enter(Qt::DropAction(proposed), at, actions, &mime, Qt::LeftButton,
                                     Qt::NoModifier);
    // Checks the helper itself: if the event did not really propose a move, the rows would pass
    // without testing anything.
    QCOMPARE(int(enter.proposedAction()), proposed);
    QApplication::sendEvent(area, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QCOMPARE(screen.state().dragging(), accepted);
    // The action is compared only after acceptance, as it decides nothing in a refused drag.
    if (accepted)
      QCOMPARE(int(enter.dropAction()), taken);
    // A new event starts again from the source's proposal, so the area has to choose its action
    // anew for each move and not only on entering. The position differs slightly, as in a real
    // drag.
    Proposing<QDragMoveEvent> move(Qt::DropAction(proposed), at + QPoint(3, 3), actions, &mime,
                                   Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QCOMPARE(move.isAccepted(), accepted);
    if (accepted)
      QCOMPARE(int(move.dropAction()), taken);
    // A widget that refuses the drag is not given the drop, so the refused row ends here.
    if (!accepted)
      return;
    Proposing<QDropEvent> drop(Qt::DropAction(proposed), at + QPoint(3, 3), actions, &mime, Qt::LeftButton,
                               Qt::NoModifier);
    QApplication::sendEvent(area, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(int(drop.dropAction()), taken);
    // The dropped picture is opened, and the next check makes sure its file was left in place.
    QCOMPARE(screen.state().current(), std::optional<QString>(paths[1]));
    QVERIFY(QFileInfo::exists(paths[1]));
  }

  void dragLeavingHidesTheOverlay()
  {
    Screen screen(std::nullopt);
    screen.page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.page));
    QMimeData mime;
    // No such file exists: the overlay answers the drag itself, before anything is opened.
    mime.setUrls({QUrl::fromLocalFile("/nowhere/a.png")});
    const QPoint at = screen.page.imageArea()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen.page.windowHandle(), &enter);
    auto *overlay = screen.find("viewer-drop-overlay");
    QVERIFY(overlay->isVisible());
    // The overlay is the accent's soft colour over the ground, with the text.
    const QColor soft = Accent::accentSoft(screen.settings());
    const QColor ground = QColor::fromRgb(ImageArea::kBackground);
    // Near the corner, to stay clear of the overlay's text.
    const QColor shown = screen.page.imageArea()->grab().toImage().pixelColor(2, 2);
    const double a = soft.alphaF();
    // Ordinary alpha blending: colour × alpha plus ground × (1 - alpha). With a red of 200 at
    // alpha 0.25 over a ground of 12, that is 50 + 9 = 59. The margin of 2 absorbs rounding.
    QVERIFY(qAbs(shown.red() - (soft.red() * a + ground.red() * (1 - a))) <= 2);
    // A leave event carries no position, so the area has to clear its state without one.
    QDragLeaveEvent leave;
    QApplication::sendEvent(screen.page.windowHandle(), &leave);
    QVERIFY(!screen.state().dragging());
    QVERIFY(!overlay->isVisible());
  }

  void settingsChangeRelabelsKeepingZoomAndRotation()
  {
    struct Label
    {
      const char *name;
      QString french, english;
    };
    const QList<Label> labels = {
        {"tool-open", "Ouvrir une image (Ctrl+O)", "Open an image (Ctrl+O)"},
        {"tool-open-folder", "Ouvrir un dossier", "Open a folder"},
        {"tool-previous", "Image précédente (←)", "Previous image (←)"},
        {"tool-next", "Image suivante (→)", "Next image (→)"},
        {"tool-zoom-out", "Zoom arrière (-)", "Zoom out (-)"},
        {"tool-fit", "Ajuster à l'écran (0)", "Fit to screen (0)"},
        {"tool-zoom-in", "Zoom avant (+)", "Zoom in (+)"},
        {"tool-rotate-left", "Pivoter à gauche (L)", "Rotate left (L)"},
        {"tool-rotate-right", "Pivoter à droite (R)", "Rotate right (R)"},
        {"tool-slideshow", "Diaporama (Espace)", "Slideshow (Space)"},
        {"tool-full-screen", "Plein écran (F11)", "Full screen (F11)"},
        {"tool-more", "Plus", "More"},
    };
    QTemporaryDir dir;
    Screen screen(makeImages(dir, 2).first());
    screen.page.show();
    // Both are set before the settings change, so the end of the test can tell a relabelled page
    // from one that was rebuilt and lost them.
    screen.state().zoomIn();
    screen.state().rotateRight();
    // Kept to prove later that the colour really changed; matching the new settings would mean
    // little if both themes gave the same colour.
    const QColor frenchMuted = screen.find<ElidedLabel>("viewer-info-line")->colour();
    for (const Label &l : labels)
      QCOMPARE(screen.find(l.name)->toolTip(), l.french);
    // The size unit is part of the translation as well: Ko in French, KB in English.
    QVERIFY(screen.find<ElidedLabel>("viewer-info-line")->text().contains(" Ko"));
    QCOMPARE(screen.find<QAbstractButton>("tool-save-rotation")->text(), "Enregistrer la rotation");

    // Language, accent and theme change in one update, so the page has to refresh its texts and
    // its colours from the same notice.
    screen.settings().update({.lang = "en", .accent = "blue", .dark = false});
    for (const Label &l : labels)
      QCOMPARE(screen.find(l.name)->toolTip(), l.english);
    QVERIFY(screen.find<ElidedLabel>("viewer-info-line")->text().contains(" KB"));
    QCOMPARE(screen.find<QAbstractButton>("tool-save-rotation")->text(), "Save rotation");
    QCOMPARE(screen.find<ElidedLabel>("viewer-info-line")->colour(), Accent::muted(screen.settings()));
    QVERIFY(screen.find<ElidedLabel>("viewer-info-line")->colour() != frenchMuted);
    QCOMPARE(scaleOf(screen.state()), 1.25);
    QCOMPARE(screen.state().turns(), 1);
    QCOMPARE(screen.state().index(), 0);
  }

  // An image opened alone shows at once while its folder is read: the
  // strip's place is kept meanwhile, so the picture does not move when a
  // listing of several images lands; a folder of one gives it back.
  void stripPlaceIsKeptWhileTheFolderIsRead_data()
  {
    QTest::addColumn<int>("images");
    QTest::addColumn<bool>("stripAfter");
    QTest::newRow("three images") << 3 << true;
    QTest::newRow("one image") << 1 << false;
  }
  void stripPlaceIsKeptWhileTheFolderIsRead()
  {
    QFETCH(int, images);
    QFETCH(bool, stripAfter);
    QTemporaryDir dir;
    const QStringList paths = makeImages(dir, images);
    Screen screen(std::nullopt);
    // Starts with no permits, so the folder listing blocks at acquire(). Shared ownership keeps
    // the semaphore alive for as long as a copy of the reader holds it.
    auto gate = std::make_shared<QSemaphore>();
    DiskReads reads;
    reads.listFolderOf = [gate](const QString &path, bool byDate) {
      // The permit is handed back straight after it is taken, so one release by the test opens the
      // gate for good and a second listing would not block.
      gate->acquire(); // the folder answers when the test says so
      gate->release();
      return readFolderOf(path, byDate);
    };
    // Has to come before load(), which starts the listing.
    screen.state().setDiskReads(reads);
    screen.page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.page));
    QVERIFY(!screen.find("viewer-strip-slot")->isVisible());

    screen.state().load(paths.first());
    // This line is reached while the reader is still blocked, so load() cannot wait for the
    // folder. Until the listing lands, the opened file is the whole list.
    QCOMPARE(screen.state().files(), QStringList{paths.first()});
    QVERIFY(screen.state().listingPending());
    QVERIFY(screen.find("viewer-strip-slot")->isVisible());
    // Taken while the strip's place is only reserved; the same rectangle after the listing shows
    // that the picture did not move.
    const QRect area = screen.find("viewer-image-area")->geometry();

    gate->release();
    QVERIFY(screen.harness.settle());
    QCOMPARE(screen.state().files(), paths);
    QCOMPARE(screen.find("viewer-strip-slot")->isVisible(), stripAfter);
    if (stripAfter)
      QCOMPARE(screen.find("viewer-image-area")->geometry(), area);
  }

  void slideshowButtonFollowsTheTimer()
  {
    QTemporaryDir dir;
    Screen screen(makeImages(dir, 2).first());
    // The page is not shown here: the button's icon and tooltip have to follow the state even
    // while hidden.
    auto *button = screen.find<IconButton>("tool-slideshow");
    QCOMPARE(button->iconName(), "slideshow");
    screen.state().toggleSlideshow();
    QCOMPARE(button->toolTip(), "Arrêter le diaporama");
    QCOMPARE(button->iconName(), "stop");
    screen.state().toggleSlideshow();
    QCOMPARE(button->toolTip(), "Diaporama (Espace)");
  }

  void moreMenuEntriesWhenOpened_data()
  {
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("expected"); // id:enabled, "|" for the divider
    // Sort order and slideshow speed do not concern one picture, so they stay enabled when none is
    // open; the other entries need a file to act on.
    QTest::newRow("no image") << 0 << "with:0 explorer:0 copy:0 wall:0 sort:1 speed:1 | delete:0";
    QTest::newRow("an image") << 1 << "with:1 explorer:1 copy:1 wall:1 sort:1 speed:1 | delete:1";
  }
  void moreMenuEntriesWhenOpened()
  {
    QFETCH(int, images);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QStringList paths = makeImages(dir, images);
    Screen screen(images ? std::optional(paths.first()) : std::nullopt);
    screen.page.show();
    QVERIFY(QTest::qWaitForWindowActive(&screen.page));
    screen.state().cycleSpeed(); // 5 s, read when the menu opens
    QTest::mouseClick(screen.find("tool-more"), Qt::LeftButton);
    ViewerMoreMenu *menu = screen.page.toolbar()->moreMenu();
    // Polled, since the menu may appear only after the event loop has run.
    QTRY_VERIFY(menu->isVisible());

    QStringList entries;
    // Each entry becomes its id and 1 or 0, for instance "with:1", so order, ids and enabling are
    // compared in one string. Dividers are left out of the height check because they are not
    // items.
    for (QAction *action : menu->actions()) {
      entries << (action->isSeparator()
                      ? QStringLiteral("|")
                      : action->data().toString() + ':' + QString::number(action->isEnabled()));
      if (!action->isSeparator())
        QCOMPARE(menu->actionGeometry(action).height(), ViewerMoreMenu::kItemHeight);
    }
    QCOMPARE(entries.join(' '), expected);
    // Positions follow the expected string: 0 is "with", 4 is "sort" and 5 is "speed". A new entry
    // in between shifts the numbers used here and below.
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Ouvrir avec\u2026"));
    QCOMPARE(menu->actions().at(5)->text(), QStringLiteral("Vitesse du diaporama : 5 s"));

    // While the menu is open the page's keys do nothing.
    // (Sent to the window, the key goes where a real one would: to the menu.)
    QTest::keyClick(screen.page.windowHandle(), Qt::Key_R);
    // R was chosen because a key that got through to the page would leave a visible turn.
    QCOMPARE(screen.state().turns(), 0);

    menu->actions().at(4)->trigger(); // sort
    QVERIFY(screen.state().byDate());
    // Closes the popup before the page and its toolbar are destroyed.
    menu->hide();
  }

  // A start-up path that cannot be opened is told once the page shows,
  // over the welcome content.
  void startUpPathThatCannotOpenIsTold()
  {
    QTemporaryDir dir;
    TestServices services;
    ScriptedConfirmer confirmer;
    // Built by hand instead of through Screen, because the path has to be there when the state is
    // constructed, before a page can listen. "/d" repeated 2100 times adds 4200 characters to the
    // folder's path.
    ViewerPageState state(dir.path() + QString("/d").repeated(2100) + "/a.png", services.services(),
                          confirmer);
    ViewerPage page(state, services.settings);
    page.resize(900, 600);
    auto *toast = page.findChild<ToastBar *>("toast");
    QVERIFY(!toast->isVisible());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The message must still be told although the failure came before the page existed, and must
    // not be lost for want of a listener.
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->text(), "Impossible d'ouvrir ce chemin : il est trop long.");
    QVERIFY(page.findChild<QWidget *>("welcome-open-image")->isVisible());
  }

  // Too long a name is cut; the size, date and position after it never are.
  void longNameIsCutNotTheFacts_data()
  {
    // The length counts the whole file name, with its extension.
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short name, wide window") << 8 << 1400 << false;
    QTest::newRow("long name, wide window") << 240 << 1400 << true;
    QTest::newRow("long name, narrow window") << 240 << 900 << true;
    QTest::newRow("medium name, narrow window") << 60 << 900 << true;
  }
  void longNameIsCutNotTheFacts()
  {
    QFETCH(int, nameLength);
    QFETCH(int, width);
    QFETCH(bool, cut);
    QTemporaryDir dir;
    const QStringList paths = makeImages(dir, 2);
    // "Vacances" has 8 letters, so length / 8 + 1 copies are enough to cut from. For 60: 8 copies
    // give 64 letters, cut to 56, and ".png" makes 60. For 8 the name is "Vaca.png".
    const QString name = QString("Vacances").repeated(nameLength / 8 + 1).left(nameLength - 4) + ".png";
    // The new name starts with a letter and sorts after 1.png, which is why the position below
    // reads "2 / 2".
    QVERIFY(QFile::rename(paths[1], dir.filePath(name)));
    Screen screen(dir.filePath(name));
    screen.page.resize(width, 600);
    screen.page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.page));
    auto *info = screen.find<InfoLineLabel>("viewer-info-line");
    QVERIFY(info);
    const InfoLineParts parts = infoLineParts(infoFacts(screen.state()), true);
    // text() keeps the uncut line, while shownLine() is what fits the width. The checks below are
    // on the latter.
    QCOMPARE(info->text(), parts.name + parts.rest); // the whole line, always
    QVERIFY(parts.rest.endsWith("2 / 2"));
    const QString shown = info->shownLine();
    QVERIFY2(shown.endsWith(parts.rest), qPrintable(shown));
    // The ellipsis character stands in the shown line exactly when the name was cut.
    QCOMPARE(shown.contains(QChar(0x2026)), cut);
    QVERIFY(info->fontMetrics().horizontalAdvance(shown) <= info->width());

    // The facts are drawn at the right end of what is drawn: the last
    // column of ink lies where the whole rest ends.
    const QImage drawn = info->grab().toImage();
    int lastInk = -1;
    // The ground colour is read from the top right corner, above the text even when the line fills
    // the label.
    const QRgb ground = drawn.pixel(drawn.width() - 1, 0);
    // Columns run from left to right, so the value left in lastInk is the rightmost one with a
    // pixel unlike the ground; -1 would mean nothing was drawn.
    for (int x = 0; x < drawn.width(); ++x)
      for (int y = 0; y < drawn.height(); ++y)
        if (drawn.pixel(x, y) != ground)
          lastInk = x;
    // Compares a text width with an image column, which holds at a device pixel ratio of 1. The 3
    // pixels allow for the gap between a glyph's ink and its advance.
    const int expectedEnd = info->fontMetrics().horizontalAdvance(shown);
    QVERIFY2(qAbs(lastInk - expectedEnd) <= 3, qPrintable(QString("%1 vs %2").arg(lastInk).arg(expectedEnd)));
  }

  void toastShowsForThreeSecondsNewestWins()
  {
    Screen screen(std::nullopt);
    screen.page.show();
    auto *toast = screen.find<ToastBar>("toast");
    // One clock for the whole test: later waits are computed from it, so delays in between do not
    // add up.
    QElapsedTimer clock;
    clock.start();
    Q_EMIT screen.state().toast("first");
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->text(), "first");
    QCOMPARE(toast->geometry().bottom() < screen.page.height(), true);
    QTest::qWait(2000);
    Q_EMIT screen.state().toast("second"); // replaces it and gets the full time
    QCOMPARE(toast->text(), "second");
    // Waits until 3200 ms on the clock. The first message would have ended at 3000; the second
    // came at about 2000 and lasts until about 5000.
    QTest::qWait(3200 - int(clock.elapsed()));
    QVERIFY(toast->isVisible()); // the first one's time is over, the second's is not
    QTest::qWait(4800 - int(clock.elapsed()));
    QVERIFY(toast->isVisible());
    // From 4800 ms the bar has one more second to go. The check on the clock after it catches a
    // bar that vanished too early, between 4800 and 5000.
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 1000);
    QVERIFY(clock.elapsed() >= 5000);
  }
};

// The class has Q_OBJECT in a .cpp file, so its meta-object code comes from the .moc include
// below, which must stay after the class.
QZ_WIDGET_TEST_MAIN(TestViewerPage)
#include "tst_viewer_page.moc"
