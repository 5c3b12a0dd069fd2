// What the chrome looks like after a change and at other scales, seen in
// grabs: the catalogue page's own background and its following the theme,
// only a theme change fading, the colour menu's corners where they cannot be
// transparent, the title centred on the window, the caption glyphs and the
// logo drawn at the device pixel ratio, the thin scroll bar; and the move of
// a maximised window from its title bar.

#include "support/viewer_fakes.h"
#include "support_ui/isolated_widget_test_main.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/app/zalb_app.h"
#include "ui/chrome/caption_button.h"
#include "ui/chrome/colour_menu.h"
#include "ui/chrome/title_bar.h"
#include "ui/chrome/title_drag_area.h"
#include "ui/quelt_apps/apps_page.h"
#include "ui/style/app_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Top-level host shown at a given size for widgets that need a real, exposed window. Locals are
// destroyed in reverse order and a QWidget deletes its children, so declare the Settings and
// window control handed to the children before the Window; then they outlive the widgets that were
// given them.
struct Window
{
  QWidget widget;
  explicit Window(QSize size = {1100, 760})
  {
    widget.resize(size);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
  }
};

/// The colour at a point of the card of an open catalogue page, in a grab of the window.
QColor cardColourAt(AppsPage *page, QPoint inCard)
{
  // The point is in the card's coordinates, so it is mapped to the top-level window before it
  // indexes the grab. Logical coordinates are used directly as pixel positions, which agree at a
  // device pixel ratio of 1.
  QWidget *card = page->findChild<QWidget *>("apps-page");
  // The whole window is grabbed rather than the card alone, so the colour read is the one left
  // after everything beneath and above the card has been painted.
  const QImage grab = page->window()->grab().toImage();
  return grab.pixelColor(card->mapTo(page->window(), inCard));
}

// Sum of the red, green and blue differences, from 0 to 765, with alpha ignored. For example
// (0x16, 0x16, 0x1A) against (0x20, 0x20, 0x26) gives 10 + 10 + 12 = 32.
int distance(QColor a, QColor b)
{
  return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without it. The tests build their own windows and settings, so
// none depends on what another left behind.
class TestChromeLooks : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  // Both directions are run, because a page stuck on one theme would still pass half of the checks
  // in a single direction.
  void cataloguePageFollowsTheThemeOnItsOwnBackground_data()
  {
    QTest::addColumn<bool>("startDark");
    QTest::newRow("dark, then light") << true;
    QTest::newRow("light, then dark") << false;
  }
  // Opens the page under one theme, samples one point beside the entries and one inside an entry,
  // then switches the theme and samples the same two points on the same page object.
  void cataloguePageFollowsTheThemeOnItsOwnBackground()
  {
    QFETCH(bool, startDark);
    Settings settings;
    settings.update({.accent = "teal", .dark = startDark});
    applyTheme(*qApp, settings);
    Window window;
    auto *host = new QWidget(&window.widget);
    // A palette fixed on the opener (as a style sheet leaves it) says nothing of the theme now.
    host->setPalette(paletteFor(appScheme(settings.color(), !startDark)));
    showAppsPage(host, true);
    // The page is looked up from the window, since the host is only the opener. The QPointer turns
    // null if the page is deleted, so a stale pointer is not used.
    QPointer<AppsPage> page = window.widget.findChild<AppsPage *>();
    QVERIFY(page);
    QCOMPARE(page->isDark(), startDark);
    // Lets pending layout and paint events run first; the sample points below are computed from
    // the card's and the entry's geometry.
    QApplication::processEvents();
    QWidget *card = page->findChild<QWidget *>("apps-page");
    // The card's own colour shows below the last entry, not the theme's surface.
    const QPoint below(8, card->height() / 2); // in the list's margin, beside the entries
    const QColor pageColour = [](bool dark) {
      return dark ? QColor(0x16, 0x16, 0x1A) : QColor(Qt::white);
    }(startDark);
    QCOMPARE(cardColourAt(page, below), pageColour);
    QWidget *entry = page->findChild<QWidget *>("app-zalb");
    // Four pixels below the entry's top edge and 175 in from its right, converted to card
    // coordinates because cardColourAt() expects them.
    const QPoint inEntry = entry->mapTo(card, QPoint(entry->width() - 175, 4));
    QCOMPARE(cardColourAt(page, inEntry), startDark ? QColor(0x20, 0x20, 0x26) : QColor(0xF6, 0xF6, 0xF8));

    settings.update({.dark = !startDark});
    applyTheme(*qApp, settings); // what the application root does on the change
    QApplication::processEvents();
    QCOMPARE(page->isDark(), !startDark);
    QCOMPARE(cardColourAt(page, below),
             [](bool dark) { return dark ? QColor(0x16, 0x16, 0x1A) : QColor(Qt::white); }(!startDark));
    QCOMPARE(cardColourAt(page, inEntry), !startDark ? QColor(0x20, 0x20, 0x26) : QColor(0xF6, 0xF6, 0xF8));
    page->dismiss();
    settings.waitForPendingSaves();
  }

  // Opens the catalogue in a window too short for the list and examines the bar's width, then asks
  // the style where it would put the arrow buttons.
  void catalogueListHasTheThinScrollBar()
  {
    Window window(QSize(900, 600));
    QPointer<AppsPage> page = new AppsPage(&window.widget, "zalb", false, true);
    QApplication::processEvents();
    QScrollBar *bar = page->list()->verticalScrollBar();
    // The list must really overflow, otherwise the checks that follow would be made on a bar with
    // nothing to scroll.
    QVERIFY(bar->maximum() > 0);
    QVERIFY(bar->width() <= 14);
    // QScrollBar's own initStyleOption() is protected, so the option is filled by hand with the
    // range, position and page step that the style needs to lay out the bar.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    // A style without arrow buttons returns an empty rectangle for them, whose height is 0 or
    // less; a taller one would mean that a button takes space at an end of the bar.
    for (auto arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
      QVERIFY(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).height() <= 0);
    page->dismiss();
  }

  // The first column selects the branch taken in the test. Any text other than "dark", "lang" or
  // "accent" ends in the last branch, which changes the side column, so a new row needs a branch
  // of its own.
  void onlyATheThemeChangeFades_data()
  {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("fades");
    QTest::newRow("theme") << "dark" << true;
    QTest::newRow("language") << "lang" << false;
    QTest::newRow("accent") << "accent" << false;
    QTest::newRow("side column") << "sidebar" << false;
  }
  // Runs the whole application root in a small window, changes one setting and looks for the
  // "theme-fade" cover on the window.
  void onlyATheThemeChangeFades()
  {
    QFETCH(QString, change);
    QFETCH(bool, fades);
    TestServices services;
    Settings &settings = services.settings;
    // Each starting value differs from the one set further down (fr to en, orange to teal, true to
    // false twice), so every row makes a real change.
    settings.update({.lang = "fr", .accent = "orange", .sidebar = true, .dark = true});
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *root = new ZalbApp(std::nullopt, services.services(), &window);
    layout->addWidget(root);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Connected after the window is exposed, so theming done while starting up is not counted.
    QSignalSpy rethemed(root, &ZalbApp::rethemed);
    if (change == "dark")
      settings.update({.dark = false});
    else if (change == "lang")
      settings.update({.lang = "en"});
    else if (change == "accent")
      settings.update({.accent = "teal"});
    else
      settings.update({.sidebar = false});
    QCOMPARE(rethemed.count(), 1); // applied at once either way
    // Searched straight after the update, with no event processing between, so the cover has to be
    // created within the change itself.
    QWidget *cover = window.findChild<QWidget *>("theme-fade");
    QCOMPARE(bool(cover), fades);
    if (cover) {
      // One opaque picture over the whole window, above everything: no part
      // of the window (the toolbar, the side column) changes on its own beneath.
      QApplication::processEvents();
      QVERIFY(cover->isVisible());
      // The attribute promises Qt that the widget paints all of its own pixels, which fits a cover
      // that hides what lies beneath.
      QVERIFY(cover->testAttribute(Qt::WA_OpaquePaintEvent));
      QCOMPARE(cover->geometry(), window.rect());
      // Sibling widgets are stacked in the order of their parent's child list, so the last child
      // is the one on top.
      QCOMPARE(window.children().last(), cover);
    }
    // findChild() also returns hidden widgets, so hiding the cover is not enough: it must have
    // left the window within two seconds. For the rows that do not fade this holds at once.
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QWidget *>("theme-fade"), 2000);
    settings.waitForPendingSaves();
  }

  void colourMenuCornersNeverBlack_data()
  {
    QTest::addColumn<bool>("rounded");
    QTest::newRow("compositing: rounded, see-through corners") << true;
    QTest::newRow("no compositing: a square opaque card") << false;
  }
  // The third constructor argument states whether the corners are rounded, so both forms are
  // tested whatever the desktop running the test supports.
  void colourMenuCornersNeverBlack()
  {
    QFETCH(bool, rounded);
    Settings settings;
    // Dark is set here because the square case compares the corner with the dark scheme further
    // down.
    settings.update({.dark = true});
    Window window;
    auto *menu = new ColourMenu(settings, &window.widget, rounded);
    menu->popUp();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QCOMPARE(menu->testAttribute(Qt::WA_TranslucentBackground), rounded);
    QCOMPARE(menu->cornerRadius(), rounded ? qreal(ColourMenu::kRadius) : qreal(0));
    const QImage grab = menu->grab().toImage();
    // One pixel in from the top left: outside the curve of a rounded card, but inside a square
    // one.
    const QColor corner = grab.pixelColor(1, 1);
    if (rounded) {
      QCOMPARE(corner.alpha(), 0);
    } else {
      QCOMPARE(corner.alpha(), 255);
      // The limit applies to the three channels together: being 2 off in each gives 6 and passes,
      // 3 off in each gives 9 and fails.
      QVERIFY(distance(corner, appScheme(settings.color(), true).surfaceContainer) < 8);
    }
    menu->close();
  }

  void titleIsCentredOnTheWindowAndStaysPut_data()
  {
    QTest::addColumn<int>("width");
    QTest::newRow("1200 wide") << 1200;
    QTest::newRow("1920 wide") << 1920;
  }
  // Measures where the title sits in the bar, swaps the action's label for one of another length
  // and expects the very same rectangle, then tries a title too long to fit.
  void titleIsCentredOnTheWindowAndStaysPut()
  {
    QFETCH(int, width);
    Settings settings;
    settings.update({.lang = "fr"});
    RecordingWindowControl control;
    Window window(QSize(width, 100));
    auto *bar = new TitleBar(control, settings, &window.widget);
    bar->resize(width, TitleBar::kHeight);
    bar->setTitle("IMG_2041.jpg");
    bar->setAction("folder_open_round", "Ouvrir");
    bar->show();
    QApplication::processEvents();
    TitleDragArea *area = bar->dragArea();
    // titleRect() is in the drag area's coordinates, so it is mapped to the bar. As a lambda it
    // reads the current rectangle when called.
    auto centreInBar = [&] { return area->mapTo(bar, area->titleRect().center()).x(); };
    // One pixel of slack covers integer rounding: a title 100 wide starting at 550 in a 1200 bar
    // has QRect::center() at 599, not 600.
    QVERIFY(qAbs(centreInBar() - width / 2) <= 1);
    const QRect before = QRect(area->mapTo(bar, area->titleRect().topLeft()), area->titleRect().size());
    settings.update({.lang = "en"});
    // The bar is given its label from outside, so the test passes the new one itself after
    // changing the language.
    bar->setAction("folder_open_round", "Open");
    QApplication::processEvents();
    const QRect after = QRect(area->mapTo(bar, area->titleRect().topLeft()), area->titleRect().size());
    QCOMPARE(after, before);
    // A title too long for the middle is pushed inwards and cut, never under the chips.
    bar->setTitle(QString(60, 'w') + ".jpg");
    QApplication::processEvents();
    QVERIFY(area->titleRect().left() >= 8);
    QVERIFY(area->titleRect().right() <= area->width() - 8);
  }

  // Plays a drag by hand on a maximised window and compares the complete list of window calls, so
  // an extra, missing or reordered call fails.
  void maximisedWindowRestoresUnderThePointer()
  {
    Settings settings;
    RecordingWindowControl control;
    control.maximized = true;
    control.bounds = QRectF(0, 0, 1920, 1040);
    control.restoredBounds = QRectF(310, 90, 1300, 860);
    Window window(QSize(1920, 100));
    auto *bar = new TitleBar(control, settings, &window.widget);
    bar->resize(1920, TitleBar::kHeight);
    bar->show();
    QApplication::processEvents();
    // Drops whatever was recorded while the bar was built and shown, leaving just the calls made
    // by the gesture.
    control.calls.clear();
    TitleDragArea *area = bar->dragArea();
    const QPoint press = area->mapFrom(bar, QPoint(960, 20)); // the middle of the screen's width
    // Read from the desktop's settings because it varies; the two moves land one pixel short of it
    // and exactly on it.
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    QTest::mousePress(area, Qt::LeftButton, {}, press);
    // Built by hand so that the event says the left button is held: button() is NoButton, as for
    // any move, while buttons() carries the left one.
    QMouseEvent slight(QEvent::MouseMove, QPointF(press + QPoint(distance - 1, 0)),
                       QPointF(area->mapToGlobal(press + QPoint(distance - 1, 0))), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &slight);
    QVERIFY(control.calls.isEmpty()); // not yet: below the desktop's drag distance
    const QPoint moved = press + QPoint(distance, 0);
    QMouseEvent enough(QEvent::MouseMove, QPointF(moved), QPointF(area->mapToGlobal(moved)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enough);
    QTest::mouseRelease(area, Qt::LeftButton, {}, moved);
    // The expected corner uses the pointer after the move but the fraction at the press: 960 of
    // 1920 is half, so 650 of 1300. With a drag distance of 10, taking the fraction at the moved
    // point would give about 657.
    const QPoint pointer = area->mapToGlobal(moved);
    // Grabbed at half the width: half of the restored 1300 lies left of the pointer.
    const QString expected = QString("setBounds x=%1 y=%2").arg(pointer.x() - 650).arg(pointer.y() - 20);
    // The second getBounds has to follow unmaximize to see the restored size, and the window is
    // placed under the pointer before dragging starts. The list is compared after the release,
    // which therefore adds no call.
    QCOMPARE(control.calls, QStringList({"isFullScreen", "getBounds", "isMaximized", "unmaximize",
                                         "getBounds", expected, "startDragging"}));
  }

  // Horizontally the corner is 1000 - 1300 * grab.x / 1920; vertically the offset is kept
  // unscaled, 30 - grab.y. So a grab at (480, 10) gives 1000 - 325 = 675 and 20. The right end
  // gives -300: the corner is not clamped to the screen.
  void restoredCornerKeepsTheGrabFraction_data()
  {
    QTest::addColumn<QPointF>("grab");
    QTest::addColumn<QPointF>("expected");
    // Restored 1300 wide from 1920, pointer at (1000, 30).
    QTest::newRow("middle") << QPointF(960, 30) << QPointF(1000 - 650, 0);
    QTest::newRow("left edge") << QPointF(0, 12) << QPointF(1000, 18);
    QTest::newRow("right end") << QPointF(1920, 30) << QPointF(1000 - 1300, 0);
    QTest::newRow("a quarter in") << QPointF(480, 10) << QPointF(1000 - 325, 20);
  }
  void restoredCornerKeepsTheGrabFraction()
  {
    QFETCH(QPointF, grab);
    QFETCH(QPointF, expected);
    QCOMPARE(restoredWindowCorner(grab, QSizeF(1920, 1040), QSizeF(1300, 860), QPointF(1000, 30)), expected);
  }

  // The stroke is a whole number of device pixels. At 150 % a line one unit wide would cover 1.5
  // pixels and leave a grey edge, so that row expects 1.
  void captionGlyphsAreCrispAtEveryScale_data()
  {
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("stroke");
    QTest::newRow("100 %") << 1.0 << 1;
    QTest::newRow("150 %") << 1.5 << 1;
    QTest::newRow("200 %") << 2.0 << 2;
  }
  void captionGlyphsAreCrispAtEveryScale()
  {
    QFETCH(qreal, scale);
    QFETCH(int, stroke);
    // The maximise square, drawn into a grab at the scale: each side a solid
    // run of white of exactly `stroke` device pixels, with nothing grey.
    QImage image(QSize(46, 42) * scale, QImage::Format_ARGB32_Premultiplied);
    // Makes the painter work in logical units: at 150 % the image is 69 by 63 pixels, yet the
    // glyph's centre is still given as (23, 21).
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    {
      // The inner scope ends the painter before the pixels are read.
      QPainter painter(&image);
      drawCaptionGlyph(painter, Caption::kMaximize, QPointF(23, 21), 10, scale);
    }
    int grey = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        // Black, white and the greys between have equal channels, so red alone is enough to tell
        // them apart.
        const int v = qRed(image.pixel(x, y));
        grey += v > 0 && v < 255;
      }
    QCOMPARE(grey, 0);
    // Through the middle row: left side, inside, right side.
    const int row = image.height() / 2;
    // A run is stored at the first black pixel after it. The square lies well inside the image, so
    // its right side is closed off too; at 200 % the row gives 2 and 2.
    QList<int> runs;
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
      if (qRed(image.pixel(x, row)) == 255)
        ++run;
      else if (run) {
        runs << run;
        run = 0;
      }
    }
    QCOMPARE(runs, QList<int>({stroke, stroke}));
    // From the first white pixel to the last, both included, hence the + 1. The expected widths
    // are 10, 15 and 20 device pixels.
    const int outerWidth = [&] {
      int left = -1, right = -1;
      for (int x = 0; x < image.width(); ++x)
        if (qRed(image.pixel(x, row)) == 255) {
          if (left < 0)
            left = x;
          right = x;
        }
      return right - left + 1;
    }();
    QCOMPARE(outerWidth, qRound(10 * scale));
  }

  // Renders the logo widget at three scales and compares it, pixel for pixel, with the SVG drawn
  // straight at the same device size. A picture enlarged from a smaller one would differ at its
  // edges.
  void logoIsDrawnFromItsVectors()
  {
    Settings settings;
    RecordingWindowControl control;
    Window window;
    auto *bar = new TitleBar(control, settings, &window.widget);
    bar->resize(1000, TitleBar::kHeight);
    bar->show();
    QApplication::processEvents();
    QWidget *logo = bar->findChild<QWidget *>("title-logo");
    for (qreal scale : {1.0, 1.5, 2.0}) {
      const QSize device = (QSizeF(logo->size()) * scale).toSize();
      QImage shown(device, QImage::Format_ARGB32_Premultiplied);
      shown.setDevicePixelRatio(scale);
      shown.fill(Qt::transparent);
      // DrawChildren without DrawWindowBackground leaves the widget's background out, so the logo
      // lands on transparency as in the reference image.
      logo->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
      QImage vectors(device, QImage::Format_ARGB32_Premultiplied);
      vectors.fill(Qt::transparent);
      {
        QPainter painter(&vectors);
        // The comparison is exact, so the reference needs smoothed edges like those expected from
        // the widget.
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QSvgRenderer(QStringLiteral(":/assets/src/logo.svg"))
            .render(&painter, QRectF(QPointF(), QSizeF(device)));
      }
      // QCOMPARE on images also compares their device pixel ratio, and the reference was painted
      // at 1.
      shown.setDevicePixelRatio(1);
      QCOMPARE(shown, vectors);
    }
  }
};

// The Q_OBJECT class is defined in a .cpp, so moc's output has to be included here, after the
// class is complete.
QZ_WIDGET_TEST_MAIN(TestChromeLooks)
#include "tst_chrome_looks.moc"
