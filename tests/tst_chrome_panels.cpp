// The settings dialog and the colour grid (wrapping, live relabelling), the
// side column (persistence, animation end states, pictures by language), the
// suite catalogue page (its three action rules, scrolling in a short window)
// and the viewer frame's full-screen round trip.

#include "support/viewer_fakes.h"
#include "support_ui/isolated_widget_test_main.h"

#include "settings/settings.h"
#include "ui/chrome/accent_disc.h"
#include "ui/chrome/accent_swatches.h"
#include "ui/chrome/settings_dialog.h"
#include "ui/chrome/side_bar.h"
#include "ui/chrome/title_bar.h"
#include "ui/chrome/title_drag_area.h"
#include "ui/chrome/viewer_frame.h"
#include "ui/quelt_apps/apps_button.h"
#include "ui/quelt_apps/apps_page.h"
#include "ui/viewer/viewer_page.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

/// Line index of each disc, in palette order.
QList<int> linesOf(const QList<AccentDisc *> &discs)
{
  // Starts a new line whenever y differs from the disc before, so the discs must come in layout
  // order. Heights 0, 0, 44, 44 give 0, 0, 1, 1.
  QList<int> lines;
  // No disc is expected at y = -1, so the first one always opens a line and raises the index from
  // -1 to 0.
  int y = -1, line = -1;
  for (AccentDisc *disc : discs) {
    if (disc->y() != y) {
      y = disc->y();
      ++line;
    }
    lines << line;
  }
  return lines;
}

// Exposed top-level parent for the widget under test. Children made with it as parent are deleted
// along with it, so the settings they are given are declared earlier and destroyed later.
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

} // namespace

// The tests find the parts of a panel by object name and act on them with clicks, so renaming such
// an object breaks the lookups here even when nothing visible changes.
class TestChromePanels : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  // n discs need n widths and n - 1 gaps. In the dialog eight take 8 * 38 + 7 * 10 = 374 of 380,
  // and a ninth would need 422. In the menu four take 4 * 34 + 3 * 8 = 160 of 200, and a fifth
  // would need 202, just two too many.
  void discsWrap_data()
  {
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QList<int>>("lines");
    QTest::newRow("dialog: 38 apart 10 in 380, eight then two")
        << true << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    QTest::newRow("menu: 34 apart 8 in 200, four, four, two")
        << false << QList<int>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2};
  }
  // Runs the same checks on both hosts of the discs: the dialog's "settings-discs" container and
  // the bare grid used by the menu.
  void discsWrap()
  {
    QFETCH(bool, dialog);
    QFETCH(QList<int>, lines);
    Settings settings;
    Window window;
    QList<AccentDisc *> discs;
    if (dialog) {
      auto *d = openSettingsDialog(&window.widget, settings);
      discs = d->findChild<QWidget *>("settings-discs")->findChildren<AccentDisc *>();
      QCOMPARE(d->findChild<QWidget *>("settings-discs")->width(), 380);
    } else {
      // A child added to a window already on screen stays hidden until shown, so the grid has to
      // place its discs without being shown.
      auto *grid = new AccentSwatches(settings, &window.widget);
      discs = grid->discs();
      QCOMPARE(grid->width(), 200);
    }
    QCOMPARE(discs.size(), 10);
    QCOMPARE(linesOf(discs), lines);
    // The disc's real width is used, so what is pinned here is the gap: 38 + 10 = 48 from one disc
    // to the next in the dialog, 34 + 8 = 42 in the menu.
    const int d = discs[0]->width();
    QCOMPARE(discs[1]->x() - discs[0]->x(), d + (dialog ? 10 : 8));
  }

  // Keeps one dialog open through a language change and an accent change, reading labels and
  // settings after each click; there is no confirming step in between.
  void dialogAppliesAtOnceAndRelabelsLive()
  {
    Settings settings;
    settings.update({.lang = "fr", .accent = "orange"});
    Window window;
    QPointer<SettingsDialog> dialog = openSettingsDialog(&window.widget, settings);
    // Looks the label up again on each call, so it returns the text of the moment.
    auto text = [&](const char *name) { return dialog->findChild<QLabel *>(name)->text(); };
    // The same pointer is used after the language change, so the disc must be relabelled in place
    // and not replaced.
    auto *teal = dialog->findChild<AccentDisc *>("accent-disc-teal");
    // The card holds all its content (it was once drawn empty, its children hidden).
    QVERIFY(dialog->findChild<QWidget *>("settings-card")->width() >= SettingsDialog::kContentWidth);
    QVERIFY(dialog->findChild<QWidget *>("settings-ok")->isVisible());
    QCOMPARE(text("settings-title"), QString("Langue et couleur"));
    QCOMPARE(teal->toolTip(), QString("Turquoise"));
    // Watches from here on, so the update that set up the test is not counted.
    QSignalSpy notified(&settings, &Settings::changed);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>("settings-lang-fr"), Qt::LeftButton);
    QCOMPARE(notified.size(), 0); // the selected segment stays as it is
    QTest::mouseClick(dialog->findChild<QAbstractButton *>("settings-lang-en"), Qt::LeftButton);
    QCOMPARE(settings.lang(), QString("en"));
    QCOMPARE(
        QStringList({text("settings-title"), text("settings-language-label"), text("settings-color-label")}),
        QStringList({"Language and color", "Language", "App color"}));
    QCOMPARE(teal->toolTip(), QString("Teal"));
    // The middle of a disc 38 wide.
    QTest::mouseClick(teal, Qt::LeftButton, {}, QPoint(19, 19));
    QCOMPARE(settings.accent(), QString("teal"));
    QVERIFY(teal->isCurrent());
    QVERIFY(!dialog->findChild<AccentDisc *>("accent-disc-orange")->isCurrent());
    // A click on the barrier beside the card closes it and keeps the choices.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // The QPointer becomes null when the dialog is deleted, so merely hiding it would not pass;
    // the wait leaves time for a deletion through the event loop.
    QTRY_VERIFY(!dialog);
    QCOMPARE(settings.accent(), QString("teal"));
    QCOMPARE(settings.lang(), QString("en"));
  }

  // Plays two runs of the program: the first collapses the column and saves, the second loads with
  // a fresh Settings and must start collapsed. The inner scope destroys everything from the first
  // run before the second begins.
  void sideColumnCollapsesExpandsAndPersists()
  {
    {
      Settings settings;
      settings.update({.lang = "fr", .sidebar = true});
      Window window;
      auto *frame = new SideBarFrame(settings, &window.widget);
      frame->resize(300, 600);
      frame->show();
      QCOMPARE(frame->columnWidth(), 240);
      QCOMPARE(SideBar::picturePath("fr"), QString(":/assets/side.jpg"));
      // A pixmap is null when its file cannot be loaded, so this also proves that the picture is
      // among the resources.
      QVERIFY(!QPixmap(SideBar::picturePath("fr")).isNull());
      QVERIFY(frame->sideBar()->findChild<QWidget *>("sidebar-picture")->height() > 100);
      QCOMPARE(frame->handle()->toolTip(), QString("Replier la colonne"));
      frame->handle()->click();
      QVERIFY(!settings.sidebar());
      QVERIFY(!frame->sideBar());        // the content goes at once
      QVERIFY(frame->columnWidth() > 0); // the space shrinks over time
      QTRY_COMPARE(frame->columnWidth(), 0);
      QCOMPARE(frame->handle()->toolTip(), QString("Déplier la colonne"));
      // The saves must be finished before the second Settings loads, or it could read the state
      // from before the click.
      settings.waitForPendingSaves();
    }
    Settings restarted;
    restarted.load();
    QVERIFY(!restarted.sidebar());
    Window window;
    auto *frame = new SideBarFrame(restarted, &window.widget);
    frame->show();
    // Checked right after show() without processing events, so a column that started open and then
    // shrank would be caught.
    QCOMPARE(frame->columnWidth(), 0); // hidden from the start, no animation
    restarted.update({.lang = "en"});
    QCOMPARE(frame->handle()->toolTip(), QString("Expand the column"));
    frame->handle()->click();
    QVERIFY(frame->sideBar()); // shown at once, then the space grows
    QTRY_COMPARE(frame->columnWidth(), 240);
    QCOMPARE(SideBar::picturePath("en"), QString(":/assets/side_en.jpg"));
    // Fetched after expanding, because collapsing removed the previous content. The button is then
    // kept across the language change, so its tooltip must change in place.
    auto *apps = frame->sideBar()->appsButton();
    QCOMPARE(apps->toolTip(), QString("All QUELT apps"));
    restarted.update({.lang = "fr"});
    QCOMPARE(apps->toolTip(), QString("Tous les logiciels QUELT"));
  }

  // Builds the page from a list of three entries made for the test, one for each kind of action
  // button, and records what it asks to open instead of opening anything.
  void catalogueActionRules()
  {
    const QList<QueltApp> apps{{"zalb", "QUELT ZALB", "QUELT ZALB", "9NZ5RB1QK7TV", "fr", "en"},
                               {"kapt", "QUELT KAPT", "QUELT KAPT", "9NQ4KD7R2XWB", "fr", "en"},
                               {"later", "Plus tard", "Later", "", "fr", "en"}};
    // Captured by reference in the page's callback, so it is declared before the window and
    // outlives the page.
    QStringList opened;
    Window window;
    QPointer<AppsPage> page = new AppsPage(&window.widget, "zalb", true, true, apps,
                                           [&opened](const QString &id) { opened << id; });
    // The buttons' object names join the kind of action to the entry's id, so finding a name
    // already shows which action the entry was given.
    auto *installed = page->findChild<QAbstractButton *>("installed-zalb");
    auto *download = page->findChild<QAbstractButton *>("download-kapt");
    auto *soon = page->findChild<QAbstractButton *>("soon-later");
    QVERIFY(installed && download && soon);
    QVERIFY(!installed->isEnabled() && download->isEnabled() && !soon->isEnabled());
    QCOMPARE(QStringList({installed->text(), download->text(), soon->text()}),
             QStringList({"Installed", "Download", "Coming soon"}));
    // The entry whose id is the page's own offers no download as well as showing that it is
    // installed.
    QVERIFY(!page->findChild<QAbstractButton *>("download-zalb"));
    QTest::mouseClick(download, Qt::LeftButton);
    // The second click must be reported too: the button is neither disabled nor used up by the
    // first.
    QTest::mouseClick(download, Qt::LeftButton);
    QCOMPARE(opened, QStringList({"9NQ4KD7R2XWB", "9NQ4KD7R2XWB"})); // the page stays open
    QVERIFY(page && page->isVisible());
    QTest::mouseClick(page->findChild<QAbstractButton *>("apps-close"), Qt::LeftButton);
    QTRY_VERIFY(!page);
  }

  // Uses one page at two window sizes: first too small for the list, then large enough for all of
  // it, so the card must follow the window while open.
  void cataloguePageInAShortWindowScrolls()
  {
    Window window(QSize(900, 600));
    QPointer<AppsPage> page =
        new AppsPage(&window.widget, "zalb", false, false, suiteCatalogue(), [](const QString &) {});
    QApplication::processEvents();
    const QRect card = page->findChild<QWidget *>("apps-page")->geometry();
    // At least 32 pixels stay free on all four sides; in a 900 by 600 window that limits the card
    // to about 836 by 536.
    QVERIFY(card.left() >= 32 && card.top() >= 32 && card.right() <= 900 - 32 && card.bottom() <= 600 - 32);
    QVERIFY(page->list()->verticalScrollBar()->maximum() > 0);
    QCOMPARE(page->findChild<QAbstractButton *>("installed-zalb")->text(), QString("Installé"));
    // The number depends on suiteCatalogue(): adding or removing an entry that can be downloaded
    // means changing it here.
    QCOMPARE(page->findChildren<QAbstractButton *>(QRegularExpression("^download-")).size(), 7);
    window.widget.resize(1600, 1400);
    // The resize reaches the layouts through events, so they are processed before the new width
    // and scroll range are read.
    QApplication::processEvents();
    QCOMPARE(page->findChild<QWidget *>("apps-page")->width(), AppsPage::kMaxWidth);
    QCOMPARE(page->list()->verticalScrollBar()->maximum(), 0);
  }

  // Follows the chrome through a round trip: present at first, destroyed in full screen, built
  // anew afterwards and wired up again.
  void frameLeavesFullScreenWithNewChrome()
  {
    ViewerHarness harness;
    harness.settings.update({.lang = "fr"});
    ViewerPage page(*harness.state, harness.settings);
    ViewerFrame frame(page, harness.settings, harness.window);
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // A QPointer, so that the check in full screen can tell a deleted bar from a hidden one.
    QPointer<TitleBar> bar = frame.titleBar();
    QVERIFY(bar && frame.sideBar());
    // Both parts must come first in their layouts: the title bar above the rest of the column, the
    // side column before the picture.
    QCOMPARE(page.columnLayout()->itemAt(0)->widget(), bar.data());
    QCOMPARE(page.imageRowLayout()->itemAt(0)->widget(), frame.sideBar());
    QCOMPARE(bar->dragArea()->title(), QString("Visionneuse d'images"));
    QVERIFY(harness.window.hasListeners());

    harness->toggleFull();
    QTRY_VERIFY(harness->fullScreen());
    QVERIFY(!bar && !frame.titleBar() && !frame.sideBar());
    // The listeners have to go with the bar, or a window event would still be sent to a deleted
    // object.
    QVERIFY(!harness.window.hasListeners());

    // Cleared so that the isMaximized looked for below can only come from the new bar, which
    // cannot know the window's state from the old one.
    harness.window.calls.clear();
    harness->toggleFull();
    QTRY_VERIFY(!harness->fullScreen());
    QVERIFY(frame.titleBar() && frame.sideBar());
    QVERIFY(harness.window.hasListeners());
    QVERIFY(harness.window.calls.contains("isMaximized")); // asks again

    // The dialog is left without an answer; the test needs only the request to be recorded, which
    // shows that the rebuilt bar's action is connected.
    harness.dialogs.imageAnswer.reset();
    frame.titleBar()->findChild<QAbstractButton *>("title-action")->click();
    QVERIFY(!harness.dialogs.calls.isEmpty());
    // Qt offers a drag to the nearest ancestor that accepts drops when the widget under it does
    // not, so the chrome must refuse them for the page behind to get them.
    QVERIFY(!frame.titleBar()->acceptDrops() && !frame.sideBar()->acceptDrops());
  }
};

QZ_WIDGET_TEST_MAIN(TestChromePanels)
#include "tst_chrome_panels.moc"
