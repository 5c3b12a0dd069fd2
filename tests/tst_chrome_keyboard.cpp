// The keyboard over the framed viewer: an open dialog keeps every key
// (whatever has the focus, after any number of Tabs), Escape and Enter act on
// it; Tab reaches every control of the title bar and the side column in
// order, Space and Enter press them, the arrows go along the segments and
// the discs; the focus ring shows only after a key moved the focus; and each
// control says its name and what it does in the current language.

#include "support/viewer_fakes.h"
#include "support_ui/isolated_widget_test_main.h"

#include "core/async.h"
#include "settings/settings.h"
#include "ui/chrome/settings_dialog.h"
#include "ui/chrome/side_bar.h"
#include "ui/chrome/title_bar.h"
#include "ui/chrome/viewer_frame.h"
#include "ui/quelt_apps/apps_page.h"
#include "ui/quelt_apps/update_prompt.h"
#include "ui/viewer/viewer_page.h"
#include "ui/widgets/focus_button.h"
#include "ui/widgets/modal_gate.h"
#include "ui/widgets/overlay_confirmer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {

/// The viewer page in its frame, on three pictures, shown and active.
struct Framed
{
  // The order of the members matters: makeImages() writes into dir while paths is initialized,
  // page refers to the harness, and frame to both. Destruction runs the other way round.
  QTemporaryDir dir;
  QStringList paths;
  ViewerHarness harness;
  ViewerPage page;
  ViewerFrame frame;

  explicit Framed(const QString &lang = "fr")
      : paths(makeImages()), page(*harness.state, harness.settings),
        frame(page, harness.settings, harness.window)
  {
    // Language and side column are set explicitly, so the tests start from a known state; one
    // press of the column's handle therefore closes it.
    harness.settings.update({.lang = lang, .sidebar = true});
    // Answers at once with the size the pictures really have, 8 by 6, so no test waits for a size
    // to be read.
    harness->setImageSizeSource(
        [](const QString &) { return readyFuture(std::optional<QSize>(QSize(8, 6))); });
    harness.load(paths.first());
    page.resize(1200, 760);
    page.show();
    QApplication::setActiveWindow(&page);
    QVERIFY(QTest::qWaitForWindowActive(&page));
    // The tests count their Tabs from the page, so it must hold the focus before the first key is
    // sent.
    QTRY_COMPARE(QApplication::focusWidget(), &page);
  }

  // Runs from the constructor's initializer list, when only dir exists; it must not touch the
  // harness, the page or the frame.
  QStringList makeImages()
  {
    QStringList made;
    for (int i = 1; i <= 3; ++i) {
      made << dir.filePath(QString::number(i) + ".png");
      testenv::writeImage(made.last(), 8, 6);
    }
    return made;
  }

  /// A key pressed on the keyboard: it goes where the window sends it.
  void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
  {
    // The window handle exists once the page has been shown, which the constructor does. A key
    // sent to a widget instead would reach it whatever has the focus.
    QTest::keyClick(page.windowHandle(), Qt::Key(k), modifiers);
  }
  // Searches the descendants of the page and gives null when no object has that name and type.
  template <class T = QWidget> T *find(const QString &name) const { return page.findChild<T *>(name); }
  QString focusName() const
  {
    // No focus at all gives an empty name, which matches none of the controls the tests look for.
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
  }
};

} // namespace

// Each test builds its own Framed, so settings, focus and picture index do not carry over from one
// to the next. Controls are reached by object name, which makes those names part of what the tests
// rely on.
class TestChromeKeyboard : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void openDialogKeepsEveryKey_data()
  {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("tabs");
    // Four dialogs by five counts give 20 rows; 0 checks the focus the dialog takes by itself on
    // opening.
    for (const char *dialog : {"settings", "apps", "confirm", "update"})
      for (int tabs : {0, 1, 2, 3, 7})
        QTest::addRow("%s after %d Tab", dialog, tabs) << QString(dialog) << tabs;
  }
  void openDialogKeepsEveryKey()
  {
    QFETCH(QString, dialog);
    QFETCH(int, tabs);
    Framed f;
    // A real overlay on the page, separate from the harness's own confirmer. That one records
    // requests, so its empty list further down shows that Delete did not get to the viewer.
    OverlayConfirmer confirmer(&f.page, f.harness.settings);
    if (dialog == "settings")
      f.find<QAbstractButton>("chip-settings")->click();
    else if (dialog == "apps")
      showAppsPage(&f.page, false);
    else if (dialog == "confirm")
      confirmer.confirm({"Supprimer ?", "1.png", "Annuler", "Corbeille"});
    else
      new UpdatePrompt(updatePromptTexts(false, "QUELT ZALB", "2.0.0", "1.0.2"), f.page.window());
    const QHash<QString, QString> names{{"settings", "settings-barrier"},
                                        {"apps", "apps-barrier"},
                                        {"confirm", "confirm-barrier"},
                                        {"update", "update-prompt"}};
    // Closing may delete the layer, and the QPointer then turns null instead of dangling; the
    // checks below accept a layer that is either gone or hidden.
    QPointer<QWidget> layer = f.page.findChild<QWidget *>(names.value(dialog));
    QVERIFY(layer && layer->isVisible());
    for (int i = 0; i < tabs; ++i)
      f.key(Qt::Key_Tab);
    QVERIFY2(layer->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == layer,
             qPrintable(f.focusName()));

    // The focus even set behind the dialog by hand does not let a key through.
    for (bool focusBehind : {false, true}) {
      if (focusBehind)
        f.page.setFocus();
      // The same Right key takes the index from 0 to 1 at the end of this test, so an index still
      // at 0 here means that the dialog held the key back.
      for (int k : {Qt::Key_Right, Qt::Key_End, Qt::Key_Delete, Qt::Key_F11, Qt::Key_R, Qt::Key_Plus})
        f.key(k);
      f.key(Qt::Key_O, Qt::ControlModifier);
      QApplication::processEvents();
      QCOMPARE(f.harness->index(), 0);
      QVERIFY(!f.harness->fullScreen());
      QCOMPARE(f.harness->turns(), 0);
      QVERIFY(f.harness.dialogs.calls.isEmpty());
      QVERIFY(f.harness.confirmer.requests.isEmpty());
      QVERIFY(layer && layer->isVisible());
    }

    // The last round asked for the focus on the page behind, so Escape has to reach the dialog
    // from there as well.
    f.key(Qt::Key_Escape);
    QTRY_VERIFY(!layer || !layer->isVisible());
    // A layer still registered after closing would go on keeping the keys from the viewer.
    QVERIFY(!ModalGate::topLayer(&f.page));
    f.key(Qt::Key_Right); // the viewer has its keys back
    QCOMPARE(f.harness->index(), 1);
  }

  void enterPressesThePrimaryButton_data()
  {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("settings: OK") << "settings";
    QTest::newRow("deletion: Corbeille") << "confirm";
  }
  void enterPressesThePrimaryButton()
  {
    QFETCH(QString, dialog);
    Framed f;
    OverlayConfirmer confirmer(&f.page, f.harness.settings);
    // Stays default-constructed in the settings case, so it is read only when the dialog is the
    // confirmation.
    QFuture<std::optional<bool>> answer;
    if (dialog == "settings")
      f.find<QAbstractButton>("chip-settings")->click();
    else
      answer = confirmer.confirm({"Supprimer ?", "1.png", "Annuler", "Corbeille"});
    QPointer<QWidget> layer =
        f.page.findChild<QWidget *>(dialog == "settings" ? "settings-barrier" : "confirm-barrier");
    QVERIFY(layer);
    // No Tab comes first: Enter has to work from the focus the dialog has on opening.
    f.key(Qt::Key_Return);
    // Waits until the layer is deleted, not merely hidden.
    QTRY_VERIFY(!layer);
    if (dialog == "confirm") {
      QVERIFY(answer.isFinished());
      QCOMPARE(answer.result(), std::optional<bool>(true));
    }
  }

  void tabGoesRoundTheChromeInOrder()
  {
    Framed f;
    // The page comes last because Framed starts with the focus on it: twelve Tabs make one full
    // round and end where they began.
    const QStringList order{"chip-fr",       "chip-en",      "chip-color",       "chip-theme",
                            "chip-settings", "title-action", "caption-minimize", "caption-maximize",
                            "caption-close", "apps-button",  "sidebar-handle",   "viewer-page"};
    QStringList forward;
    for (int i = 0; i < order.size(); ++i) {
      f.key(Qt::Key_Tab);
      forward << f.focusName();
    }
    QCOMPARE(forward, order);
    QStringList backward;
    for (int i = 0; i < order.size(); ++i) {
      // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still set.
      f.key(Qt::Key_Backtab, Qt::ShiftModifier);
      backward << f.focusName();
    }
    // Skipping the first reversed name leaves eleven, from sidebar-handle to chip-fr; the page is
    // appended in the comparison below as the twelfth.
    QStringList reversed(order.rbegin() + 1, order.rend()); // from the page back round to the page
    QCOMPARE(backward, reversed << "viewer-page");

    // A click on a control does not take the keyboard from the viewer.
    QTest::mouseClick(f.find("chip-color"), Qt::LeftButton);
    QTRY_VERIFY(f.find<TitleBar>("title-bar")->colourMenu());
    f.find<TitleBar>("title-bar")->colourMenu()->close();
    // Puts the focus back by hand after the menu, so the check that follows is about the click on
    // the handle alone.
    f.page.setFocus();
    QTest::mouseClick(f.find("sidebar-handle"), Qt::LeftButton);
    QCOMPARE(f.focusName(), QString("viewer-page"));
    f.key(Qt::Key_Right);
    QCOMPARE(f.harness->index(), 1);
  }

  void spaceAndEnterPressTheFocusedControl_data()
  {
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
  }
  void spaceAndEnterPressTheFocusedControl()
  {
    QFETCH(int, key);
    Framed f;
    // Walks by Tab instead of calling setFocus, as a user would. The loop ends only if the control
    // is a Tab stop, which tabGoesRoundTheChromeInOrder checks.
    while (f.focusName() != "chip-theme")
      f.key(Qt::Key_Tab);
    // Read before the key and compared with its opposite, so the test does not depend on the theme
    // it starts in.
    const bool dark = f.harness.settings.dark();
    f.key(key);
    QTRY_COMPARE(f.harness.settings.dark(), !dark);
    QVERIFY(!f.harness->slideshowRunning()); // Space went to the chip, not the viewer
    while (f.focusName() != "sidebar-handle")
      f.key(Qt::Key_Tab);
    f.key(key);
    QTRY_VERIFY(!f.harness.settings.sidebar());
    // The handle is the last stop before the page, so this walk goes through the page and round to
    // the title bar.
    while (f.focusName() != "title-action")
      f.key(Qt::Key_Tab);
    f.key(key);
    QTRY_COMPARE(f.harness.dialogs.calls.size(), 1); // the open-an-image command
  }

  void arrowsGoAlongSegmentsAndDiscs()
  {
    Framed f;
    f.find<QAbstractButton>("chip-settings")->click();
    QVERIFY(f.find("settings-barrier"));
    f.key(Qt::Key_Tab);
    // The first Tab lands on the segment of the current language, which is French because Framed
    // was built with its default.
    QCOMPARE(f.focusName(), QString("settings-lang-fr"));
    f.key(Qt::Key_Right);
    QCOMPARE(f.focusName(), QString("settings-lang-en"));
    f.key(Qt::Key_Right); // the end of the selector keeps the focus
    QCOMPARE(f.focusName(), QString("settings-lang-en"));
    // Arrows move only the focus; the language changes when the segment is pressed.
    f.key(Qt::Key_Space);
    QCOMPARE(f.harness.settings.lang(), QString("en"));
    const QString accent = f.harness.settings.accent(); // Tab comes to the current colour
    // Must list the discs in the order they are shown, since the expected neighbours are computed
    // from the position in this list.
    const QStringList keys{"violet", "blue",   "green",    "red",     "pink",
                           "teal",   "orange", "graphite", "emerald", "caramel"};
    const qsizetype at = keys.indexOf(accent);
    // Two steps to the right need two discs after the current one. From position 0, Right twice
    // reaches green, Left goes back to blue, and Enter chooses blue.
    QVERIFY(at >= 0 && at + 2 < keys.size());
    f.key(Qt::Key_Tab);
    QCOMPARE(f.focusName(), "accent-disc-" + accent);
    f.key(Qt::Key_Right);
    f.key(Qt::Key_Right);
    QCOMPARE(f.focusName(), "accent-disc-" + keys[at + 2]);
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Return);
    QCOMPARE(f.harness.settings.accent(), keys[at + 1]);
    QCOMPARE(f.harness->index(), 0); // no arrow reached the viewer
    // The selector and the discs are one stop each: Tab goes to OK, then
    // round to the chosen language and the chosen colour.
    QStringList round;
    for (int i = 0; i < 3; ++i) {
      f.key(Qt::Key_Tab);
      round << f.focusName();
    }
    QCOMPARE(round, QStringList({"settings-ok", "settings-lang-en", "accent-disc-" + keys[at + 1]}));
  }

  void focusRingOnlyAfterAKey()
  {
    Framed f;
    auto *chip = f.find<FocusButton>("chip-theme");
    const QColor accent = chip->palette().color(QPalette::Active, QPalette::Highlight);
    // Looks at the drawn pixels, because showsFocusRing() alone would not prove that anything was
    // painted.
    auto ringShows = [&] {
      const QImage grab = chip->grab().toImage();
      // Samples a point near the left edge at half height. The differences of the three channels
      // are summed: 10 off in each gives 30 and counts as the accent, 20 in each gives 60 and does
      // not.
      const QColor at = grab.pixelColor(2, grab.height() / 2);
      return qAbs(at.red() - accent.red()) + qAbs(at.green() - accent.green()) +
                 qAbs(at.blue() - accent.blue()) <
             40;
    };
    QVERIFY(!ringShows());
    // Arriving by Tab is what makes the ring show; the check above found none before any key.
    while (f.focusName() != "chip-theme")
      f.key(Qt::Key_Tab);
    QVERIFY(chip->showsFocusRing());
    QVERIFY(ringShows());
    // A press of the pointer hides it, although the chip keeps the focus.
    QTest::mousePress(f.find("viewer-image-area"), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(f.find("viewer-image-area"), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!chip->showsFocusRing());
    QVERIFY(!ringShows());
  }

  void accessibleNamesFollowTheLanguage_data()
  {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    // Columns are the language, the object name, the accessible name and the description. A
    // language chip keeps its own name in both languages, and only its description is translated.
    const QList<QStringList> rows{
        {"fr", "chip-fr", "Français", "Affiche le logiciel en français"},
        {"en", "chip-fr", "Français", "Shows the program in French"},
        {"fr", "chip-en", "English", "Affiche le logiciel en anglais"},
        {"en", "chip-en", "English", "Shows the program in English"},
        {"fr", "chip-color", "Couleur du logiciel", "Ouvre le choix de la couleur"},
        {"en", "chip-color", "App color", "Opens the choice of color"},
        {"fr", "chip-theme", "Mode clair", "Passe au thème clair"},
        {"en", "chip-theme", "Light mode", "Switches to the light theme"},
        {"fr", "chip-settings", "Réglages", "Ouvre les réglages de langue et de couleur"},
        {"en", "chip-settings", "Settings", "Opens the language and color settings"},
        {"fr", "title-action", "Ouvrir", "Ouvrir une image (Ctrl+O)"},
        {"en", "title-action", "Open", "Open an image (Ctrl+O)"},
        {"fr", "caption-minimize", "Réduire", "Réduit la fenêtre dans la barre des tâches"},
        {"en", "caption-minimize", "Minimize", "Minimizes the window to the taskbar"},
        {"fr", "caption-maximize", "Agrandir", "Agrandit la fenêtre à tout l'écran"},
        {"en", "caption-maximize", "Maximize", "Makes the window fill the screen"},
        {"fr", "caption-close", "Fermer", "Ferme le logiciel"},
        {"en", "caption-close", "Close", "Closes the program"},
        {"fr", "sidebar-handle", "Replier la colonne", "Affiche ou masque la colonne de gauche"},
        {"en", "sidebar-handle", "Collapse the column", "Shows or hides the left column"},
        {"fr", "apps-button", "Tous les logiciels QUELT", "Ouvre le catalogue des logiciels QUELT"},
        {"en", "apps-button", "All QUELT apps", "Opens the catalogue of the QUELT apps"},
        {"fr", "accent-disc-teal", "Turquoise", "Couleur du logiciel"},
        {"en", "accent-disc-teal", "Teal", "App color"},
        {"fr", "settings-lang-en", "English", "Langue de l'interface"},
        {"en", "settings-lang-en", "English", "Interface language"},
        {"fr", "settings-ok", "OK", "Ferme les réglages"},
        {"en", "settings-ok", "OK", "Closes the settings"},
    };
    // Language and control together name the row, such as "fr chip-theme", so a failure tells
    // which text is wrong.
    for (const QStringList &r : rows)
      QTest::addRow("%s %s", qPrintable(r[0]), qPrintable(r[1])) << r[0] << r[1] << r[2] << r[3];
  }
  void accessibleNamesFollowTheLanguage()
  {
    QFETCH(QString, lang);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    // Built in the other language, then switched: the names follow at once.
    Framed f(lang == "fr" ? "en" : "fr");
    // The theme chip names the theme it would switch to, so the "Mode clair" and "Light mode" rows
    // hold only while the dark theme is on.
    f.harness.settings.update({.dark = true});
    // The dialog is opened before the language changes: its discs, segments and OK button must
    // exist to be looked up, and must rename themselves while open.
    f.find<QAbstractButton>("chip-settings")->click();
    f.harness.settings.update({.lang = lang});
    auto *widget = f.page.window()->findChild<QWidget *>(control);
    // Stops here with the control's name when it is not found, before the pointer is used below.
    QVERIFY2(widget, qPrintable(control));
    QCOMPARE(widget->accessibleName(), name);
    QCOMPARE(widget->accessibleDescription(), description);
  }
};

QZ_WIDGET_TEST_MAIN(TestChromeKeyboard)
#include "tst_chrome_keyboard.moc"
