// The title bar's widgets: the two flags' pixels, the chips' backgrounds and
// borders, the colour menu, the theme chip, the drag area and the caption
// buttons, against a recording window control and a settings store of the test.

#include "support/recording_window_control.h"
#include "support_ui/isolated_widget_test_main.h"

#include "settings/settings.h"
#include "theme/color_mix.h"
#include "ui/chrome/action_button.h"
#include "ui/chrome/caption_button.h"
#include "ui/chrome/chip.h"
#include "ui/chrome/colour_menu.h"
#include "ui/chrome/flags.h"
#include "ui/chrome/tinted_icon.h"
#include "ui/chrome/title_bar.h"
#include "ui/chrome/title_drag_area.h"
#include "ui/chrome/window_buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// Draws at one image pixel per unit, so a test can name exact pixels of a 22 x 15 flag.
// Antialiasing is on, so an edge at a fractional coordinate gives a blended pixel.
QImage paintedFlag(void (*paint)(QPainter &, const QRectF &))
{
  QImage image(22, 15, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels. Starting from transparent also makes an area the flag
  // leaves uncovered show up as a low alpha.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter, QRectF(0, 0, 22, 15));
  return image;
}

// Compares channel by channel, alpha included, so one channel out of range is enough to fail. With
// the default tolerance, 100 against 102 passes and 100 against 103 does not.
bool near(QRgb a, QRgb b, int tolerance = 2)
{
  return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
         qAbs(qBlue(a) - qBlue(b)) <= tolerance && qAbs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// Gives lower-case digits in the order alpha, red, green, blue, without leading zeros. An opaque
// colour therefore has eight digits starting with ff, while a fully transparent black one is just
// "0".
QString hex(QRgb c) { return QString::number(c, 16); }

/// A black window holding widget, shown.
struct Stage
{
  // Widgets made with this as parent are deleted with it. Tests declare the stage after the
  // settings and the window control, so the widgets go before the objects they were built on.
  QWidget window;
  explicit Stage(int w = 1000, int h = 200)
  {
    window.resize(w, h);
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    // Over black, a fill with full red and opacity a is grabbed with a red value of a * 255, so
    // the tests can read an opacity back from one channel: 0.22 gives 56.
    p.setColor(QPalette::Window, Qt::black);
    window.setPalette(p);
  }
  // Call it after adding the children: a widget added to a parent that is already visible stays
  // hidden until it is shown itself.
  void show()
  {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
};

// Delivers the event synchronously and directly to w, without moving the real pointer. pos is in
// w's coordinates. button is the one that changed and buttons are those held after the event, so a
// move passes NoButton with the left one held, and a release passes the left one with none held.
void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
  QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// Drags from the centre by 30 x 5, well beyond Qt's default start distance of 10. The dragged
// window's expected position in dragAreaAndLogo depends on these two numbers, so change them
// together.
void pressAndMove(QWidget *w)
{
  const QPoint start(w->width() / 2, w->height() / 2);
  sendMouse(w, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  sendMouse(w, QEvent::MouseMove, start + QPoint(30, 5), Qt::NoButton, Qt::LeftButton);
  sendMouse(w, QEvent::MouseButtonRelease, start + QPoint(30, 5), Qt::LeftButton, Qt::NoButton);
}

// Fakes the pointer entering or leaving, so the result doesn't hang on where the real cursor is.
// The event has been handled when this returns, but an animation it starts still needs the event
// loop.
void hover(QWidget *w, bool on)
{
  if (on) {
    QEnterEvent event(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &event);
  } else {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
  }
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, with the columns read by QFETCH under the same
// names and types.
class TestTitleBar : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  // Columns 3, 11 and 18 lie well inside the thirds of 22 / 3 = 7.33 pixels, away from the blended
  // boundaries, so exact colours can be asked for. Stripes that merely touched would cover column
  // 7 by a third and two thirds, giving an alpha of about 198, below the 240 required.
  void frenchFlagStripes()
  {
    const QImage flag = paintedFlag(paintFrFlag);
    // The top, middle and bottom rows, so a stripe that stops short of either edge is noticed.
    for (int y : {0, 7, 14}) {
      QCOMPARE(hex(flag.pixel(3, y)), QString("ff0055a4"));
      QCOMPARE(hex(flag.pixel(11, y)), QString("ffffffff"));
      QCOMPARE(hex(flag.pixel(18, y)), QString("ffef4135"));
      QCOMPARE(hex(flag.pixel(21, y)), QString("ffef4135")); // the overhang is clipped, the edge stays red
      // The half-pixel overlap leaves no see-through seam between stripes.
      for (int x = 0; x < 22; ++x)
        QVERIFY2(qAlpha(flag.pixel(x, y)) >= 240,
                 qPrintable(QString("x=%1 alpha %2").arg(x).arg(qAlpha(flag.pixel(x, y)))));
    }
  }

  // The points are chosen so that the whole pixel lies in one colour, as the comparison is exact.
  // With h = 15 the red band runs from 6 to 9, so row 7 is entirely red, and the upright one from
  // 9.5 to 12.5, so column 11 is too.
  void britishFlagGeometry_data()
  {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("colour");
    QTest::newRow("centre: red cross") << QPoint(11, 7) << "ffc8102e";
    QTest::newRow("left arm: red band 0.4h..0.6h") << QPoint(1, 7) << "ffc8102e";
    QTest::newRow("top arm: red band w/2 +- 0.1h") << QPoint(11, 1) << "ffc8102e";
    // The white starts at 0.33 * 15 = 4.95 and the red at 6, so row 5 is all white. Below, the red
    // ends at 9 and the white at 10.05, which leaves row 9.
    QTest::newRow("white band above the red, 0.33h") << QPoint(1, 5) << "ffffffff";
    QTest::newRow("white band below the red, to 0.67h") << QPoint(1, 9) << "ffffffff";
    QTest::newRow("navy field between the arms") << QPoint(6, 0) << "ff012169";
    QTest::newRow("navy field, lower right") << QPoint(16, 14) << "ff012169";
  }
  void britishFlagGeometry()
  {
    QFETCH(QPoint, at);
    QFETCH(QString, colour);
    QCOMPARE(hex(paintedFlag(paintUkFlag).pixel(at)), colour);
  }

  // The red line is only 0.08 * 15 = 1.2 pixels wide and slanted, so its pixels are blended with
  // their neighbours. Hence thresholds here instead of exact colours.
  void britishFlagDiagonals()
  {
    const QImage flag = paintedFlag(paintUkFlag);
    // On the diagonal from the top-left corner: red (0.08h) inside white (0.2h).
    const QColor onLine = flag.pixelColor(3, 2);
    QVERIFY2(onLine.red() > 150 && onLine.green() < 120, qPrintable(onLine.name()));
    const QColor beside = flag.pixelColor(5, 2);
    // The centre of this pixel is about 1.03 from the diagonal: outside the red, which reaches
    // 0.6, and inside the white, which reaches 1.5. High green and blue rule out the red, high red
    // rules out the navy.
    QVERIFY2(beside.red() > 150 && beside.green() > 130 && beside.blue() > 130, qPrintable(beside.name()));
    // The rising diagonal too (from the top-right corner).
    const QColor rising = flag.pixelColor(18, 2);
    // Column 18 mirrors column 3 in a width of 22: 21 - 3.
    QVERIFY2(rising.red() > 150 && rising.green() < 120, qPrintable(rising.name()));
  }

  void flagViewDimsOtherLanguageAndRoundsCorners()
  {
    FlagView view(FlagView::Flag::French);
    const auto draw = [&view] {
      QImage image(view.size(), QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      // Empty render flags leave out the window background that render() draws by default. It
      // would fill the image and hide the alpha values under test.
      view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
      return image;
    };
    view.setCurrent(false);
    const QImage dimmed = draw();
    // 0.55 * 255 is 140.25, so an alpha of 139 to 141 passes.
    QVERIFY(qAbs(qAlpha(dimmed.pixel(3, 7)) - qRound(0.55 * 255)) <= 1);
    view.setCurrent(true);
    const QImage full = draw();
    QCOMPARE(qAlpha(full.pixel(3, 7)), 255);
    QVERIFY(qAlpha(full.pixel(0, 0)) < 128); // clipped to radius 2
  }

  // The last two columns are opacities, read back over the stage's black: 0.18 is 46, 0.22 is 56
  // and 0.54 is 138. The last row shows that the hover fill replaces the selected one; added
  // together they would give about 102.
  void chipBackgroundAndBorder_data()
  {
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<double>("background");
    QTest::addColumn<double>("border");
    QTest::newRow("plain") << false << false << 0.0 << 0.0;
    QTest::newRow("selected") << false << true << 0.22 << 0.54;
    QTest::newRow("hovered") << true << false << 0.18 << 0.0;
    QTest::newRow("hovered and selected: hover fill, border stays") << true << true << 0.18 << 0.54;
  }
  void chipBackgroundAndBorder()
  {
    QFETCH(bool, hovered);
    QFETCH(bool, selected);
    QFETCH(double, background);
    QFETCH(double, border);
    Stage stage(100, 60);
    auto *chip = new Chip("Tip", new QWidget, &stage.window);
    chip->move(10, 10);
    stage.show();
    // Changed only after the window is shown, so that the fade can be caught at its start.
    chip->setSelected(selected);
    hover(chip, hovered);
    // The fade starts from the old look ...
    if (hovered || selected) {
      const QImage start = stage.window.grab(chip->geometry()).toImage();
      // Grabbed before the event loop runs again, so the fill must still be clearly short of its
      // end: for the hover fill, below 46 - 4 = 42.
      QVERIFY(qRed(start.pixel(3, 14)) < qRound(background * 255) - 4);
    }
    // qWait runs the event loop, which the fade needs to advance. The extra 80 ms are slack for a
    // late last step.
    QTest::qWait(Chip::kFadeMs + 80); // ... and ends at the new one
    const QImage image = stage.window.grab(chip->geometry()).toImage();
    QVERIFY2(qAbs(qRed(image.pixel(3, 14)) - qRound(background * 255)) <= 2,
             qPrintable(hex(image.pixel(3, 14))));
    // Column 0 holds the border alone: in the row that is only hovered it must stay black while
    // column 3 has the fill.
    QVERIFY2(qAbs(qRed(image.pixel(0, 14)) - qRound(border * 255)) <= 2, qPrintable(hex(image.pixel(0, 14))));
    QCOMPARE(chip->cursor().shape(), Qt::PointingHandCursor);
  }

  void colourMenuStaysOpenAndTheBarFollowsAtOnce()
  {
    Settings settings;
    RecordingWindowControl control;
    Stage stage;
    auto *bar = new TitleBar(control, settings, &stage.window);
    bar->resize(1000, TitleBar::kHeight);
    bar->setAction("folder_open_round", "Ouvrir");
    stage.show();
    auto *chip = bar->findChild<QAbstractButton *>("chip-color");
    QTest::mouseClick(chip, Qt::LeftButton);
    QVERIFY(bar->colourMenu() && bar->colourMenu()->isVisible());
    auto *teal = bar->colourMenu()->findChild<QAbstractButton *>("accent-disc-teal");
    QTest::mouseClick(teal, Qt::LeftButton, {}, QPoint(17, 17));
    QCOMPARE(settings.accent(), QString("teal"));
    QVERIFY(bar->colourMenu() && bar->colourMenu()->isVisible());
    // Grabbed with no wait after the click, so a bar that faded to the new colour or updated later
    // would fail here.
    const QImage image = bar->grab().toImage();
    QVERIFY2(near(image.pixel(1, 40), mixColors(settings.color(), Qt::black, 0.25).rgba(), 3),
             qPrintable(hex(image.pixel(1, 40))));
    auto *action = bar->findChild<ActionButton *>("title-action");
    QCOMPARE(action->foreground(), settings.color());
    const QImage button = action->grab().toImage();
    // Counts pixels whose green exceeds their red by more than 100. White, grey and black have
    // equal channels and never count, so only teal drawing does. The limit of 20 leaves room for
    // differences in text rendering.
    int tealInk = 0;
    for (int x = 0; x < button.width(); ++x)
      for (int y = 0; y < button.height(); ++y)
        tealInk += button.pixelColor(x, y).green() > button.pixelColor(x, y).red() + 100;
    QVERIFY(tealInk > 20); // the label and icon are drawn in the new colour
    QTest::mouseClick(chip, Qt::LeftButton);
    // The menu may go away only once the event loop runs, so this polls until the bar reports
    // none.
    QTRY_VERIFY(!bar->colourMenu());
  }

  // The icon and its colour depend on the theme alone, the tooltip on the language as well, so all
  // four combinations are listed.
  void themeChipShowsTheThemeATapSwitchesTo_data()
  {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("dark, French") << true << "fr"
                                  << "light_mode_round" << QRgb(0xFFFFD54F) << "Mode clair";
    QTest::newRow("dark, English") << true << "en"
                                   << "light_mode_round" << QRgb(0xFFFFD54F) << "Light mode";
    QTest::newRow("light, French") << false << "fr"
                                   << "dark_mode_round" << QRgb(0xFFFFFFFF) << "Mode sombre";
    QTest::newRow("light, English") << false << "en"
                                    << "dark_mode_round" << QRgb(0xFFFFFFFF) << "Dark mode";
  }
  void themeChipShowsTheThemeATapSwitchesTo()
  {
    QFETCH(bool, dark);
    QFETCH(QString, lang);
    QFETCH(QString, icon);
    QFETCH(QRgb, colour);
    QFETCH(QString, tooltip);
    Settings settings;
    // Set before the bar is built: this checks the look a chip starts with, not an update.
    settings.update({.lang = lang, .dark = dark});
    RecordingWindowControl control;
    TitleBar bar(control, settings);
    auto *chip = bar.findChild<Chip *>("chip-theme");
    auto *content = qobject_cast<TintedIcon *>(chip->content());
    QCOMPARE(content->name(), icon);
    QCOMPARE(content->colour().rgba(), colour);
    QCOMPARE(chip->toolTip(), tooltip);
    chip->click();
    QCOMPARE(settings.dark(), !dark);
  }

  void languageChipsSelectAndDim()
  {
    Settings settings;
    settings.update({.lang = "en"});
    RecordingWindowControl control;
    TitleBar bar(control, settings);
    auto *fr = bar.findChild<Chip *>("chip-fr");
    auto *en = bar.findChild<Chip *>("chip-en");
    QVERIFY(en->isSelected() && !fr->isSelected());
    QVERIFY(!qobject_cast<FlagView *>(fr->content())->isCurrent());
    // Created after the setup, so the language set above is not counted. The count is read right
    // after the click, with no event loop in between, so the signal has to arrive synchronously.
    QSignalSpy notified(&settings, &Settings::changed);
    en->click(); // the language in use: still notifies
    QCOMPARE(notified.size(), 1);
    fr->click();
    QCOMPARE(settings.lang(), QString("fr"));
    QVERIFY(fr->isSelected() && qobject_cast<FlagView *>(fr->content())->isCurrent());
  }

  // The calls are compared as a whole list, in order, so an additional question to the window
  // control fails a row just like a missing action. In the first row, x=40 y=15 is a start of 10,
  // 10 plus the drag of 30 x 5.
  void dragAreaAndLogo_data()
  {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QStringList>("calls");
    // The window catches up the 30 x 5 the pointer went before the move began.
    QTest::newRow("move a restored window")
        << "title-drag-area" << false << false << false
        << QStringList{"isFullScreen", "getBounds", "isMaximized", "setBounds x=40 y=15", "startDragging"};
    QTest::newRow("no move in full screen")
        << "title-drag-area" << false << true << false << QStringList{"isFullScreen"};
    QTest::newRow("double click maximises")
        << "title-drag-area" << true << false << false << QStringList{"isMaximized", "maximize"};
    QTest::newRow("double click restores")
        << "title-drag-area" << true << false << true << QStringList{"isMaximized", "unmaximize"};
    QTest::newRow("logo ignores a move") << "title-logo" << false << false << false << QStringList{};
    QTest::newRow("logo ignores a double click") << "title-logo" << true << false << false << QStringList{};
    QTest::newRow("name ignores a double click") << "title-name" << true << false << true << QStringList{};
  }
  void dragAreaAndLogo()
  {
    QFETCH(QString, target);
    QFETCH(bool, doubleClick);
    QFETCH(bool, fullScreen);
    QFETCH(bool, maximized);
    QFETCH(QStringList, calls);
    Settings settings;
    RecordingWindowControl control;
    // The state must be in place before the bar is built, since its caption buttons already ask
    // for it then.
    control.fullScreen = fullScreen;
    control.maximized = maximized;
    Stage stage;
    auto *bar = new TitleBar(control, settings, &stage.window);
    bar->resize(1000, TitleBar::kHeight);
    stage.show();
    control.calls.clear(); // the caption buttons' first question
    auto *widget = bar->findChild<QWidget *>(target);
    if (doubleClick)
      QTest::mouseDClick(widget, Qt::LeftButton);
    else
      pressAndMove(widget);
    QCOMPARE(control.calls, calls);
  }

  void longTitleIsElidedAndPushesNothing()
  {
    Settings settings;
    RecordingWindowControl control;
    Stage stage(900, 100);
    auto *bar = new TitleBar(control, settings, &stage.window);
    bar->resize(900, TitleBar::kHeight);
    bar->setAction("folder_open_round", "Ouvrir");
    stage.show();
    auto *buttons = bar->findChild<QWidget *>("window-buttons");
    const QRect before = buttons->geometry();
    bar->setTitle(QString(300, 'x') + ".jpg");
    // Lets pending layout work run; without it the geometry could still be the old one and the
    // comparison below would prove nothing.
    QApplication::processEvents();
    QCOMPARE(buttons->geometry(), before);
    // QRect::right() is left + width - 1, so 899 means the buttons end flush with the 900 pixel
    // wide bar.
    QCOMPARE(before.right(), 899);
    // U+2026 is the ellipsis. Finding it at the very end means the text is cut on the right, so
    // the file extension is not shown.
    QVERIFY(bar->dragArea()->shownTitle().endsWith(QChar(0x2026)));
    QVERIFY(bar->dragArea()->geometry().right() <
            bar->findChild<QWidget *>("title-group")->geometry().left());
  }

  void captionButtons()
  {
    Settings settings;
    settings.update({.lang = "fr"});
    RecordingWindowControl control;
    // Set before the buttons are made, so the middle one has to start out as the restore button.
    control.maximized = true;
    Stage stage(300, 60);
    auto *buttons = new WindowButtons(control, settings, &stage.window);
    stage.show();
    auto *middle = buttons->findChild<Caption *>("caption-maximize");
    auto *close = buttons->findChild<Caption *>("caption-close");
    auto *minimize = buttons->findChild<Caption *>("caption-minimize");
    QCOMPARE(middle->size(), QSize(46, 42));
    QCOMPARE(int(middle->glyph()), int(Caption::kRestore));
    QCOMPARE(middle->toolTip(), QString("Restaurer"));
    control.dispatch(WindowEvent::Unmaximize);
    QCOMPARE(int(middle->glyph()), int(Caption::kMaximize));
    middle->click(); // decides by the state now known
    QCOMPARE(control.calls.last(), QString("maximize"));
    settings.update({.lang = "en"});
    QCOMPARE(QStringList({minimize->toolTip(), middle->toolTip(), close->toolTip()}),
             QStringList({"Minimize", "Maximize", "Close"}));
    hover(close, true);
    QCOMPARE(hex(buttons->grab(close->geometry()).toImage().pixel(2, 2)), QString("ffe81123"));
    hover(minimize, true);
    // Grabbed from the window so that the translucent fill lies over black: 0.14 * 255 rounds to
    // 36. The button's geometry is relative to its parent, and serves for the window too because
    // the parent sits at the window's origin.
    QCOMPARE(qRed(stage.window.grab(minimize->geometry()).toImage().pixel(2, 2)), qRound(0.14 * 255));
    QCOMPARE(minimize->cursor().shape(), Qt::ArrowCursor);
    // The glyph is drawn in white in the middle, with the caption fonts or without.
    hover(close, false);
    const QImage glyph = stage.window.grab(close->geometry()).toImage();
    // The loops cover a 14 x 14 square around the centre (23, 21) of the 46 x 42 button. Taking
    // the smaller of red and blue keeps the red hover fill from counting as white, as its blue is
    // only 0x23 = 35.
    int white = 0;
    for (int x = 16; x < 30; ++x)
      for (int y = 14; y < 28; ++y)
        white += qMin(qRed(glyph.pixel(x, y)), qBlue(glyph.pixel(x, y))) > 150;
    QVERIFY(white >= 8);
    QCOMPARE(qRed(glyph.pixel(3, 3)), 0);
  }
};

QZ_WIDGET_TEST_MAIN(TestTitleBar)
#include "tst_title_bar.moc"
