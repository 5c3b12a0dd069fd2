// The in-window "Open with" chooser: the candidates it lists, the answers of
// the keyboard and the mouse, the message without candidates, its texts
// following the language, its colours following the theme, and the chooser
// as installed (one question at a time, nothing once its window is gone).

#include "support_ui/isolated_widget_test_main.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/widgets/application_chooser_dialog.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/pill_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The command name is the part of the id before its last dot: "org.gnome.eog.desktop" gives "eog
// %f" and "gimp.desktop" gives "gimp %f". arg() fills only %1, since %f is not a numbered marker.
DesktopApplication application(const QString &id, const QString &name, const QString &icon = {})
{
  return {id, name, QStringLiteral("%1 %f").arg(id.section('.', -2, -2)), icon,
          QStringLiteral("/usr/share/applications/") + id};
}

// The order counts: row 0 is the one selected at the start, and the mouse tests address GIMP as
// row 1 and Gwenview as row 2.
const QList<DesktopApplication> kThree{
    application("org.gnome.eog.desktop", "Eye of GNOME"),
    application("gimp.desktop", "GIMP"),
    application("org.kde.gwenview.desktop", "Gwenview"),
};

using Answer = QFuture<std::optional<DesktopApplication>>;

/// "pending", "none", or the chosen application's id.
QString answerText(const Answer &future)
{
  // result() would block on an unfinished future, and a blocked test could send no further key or
  // click to the dialog.
  if (!future.isFinished())
    return QStringLiteral("pending");
  const std::optional<DesktopApplication> chosen = future.result();
  return chosen ? chosen->id : QStringLiteral("none");
}

/// A shown window with a focused widget inside, as the viewer's page.
struct Stage
{
  QWidget window;
  // The window owns this widget as its parent, so it must be declared first. Dialogs opened over
  // the window go with it too, which is why the tests delete none themselves.
  QWidget *inside = new QWidget(&window);

  Stage()
  {
    window.resize(800, 560);
    // A plain QWidget takes no focus by default; with this it can hold the focus that a closing
    // dialog should give back.
    inside->setFocusPolicy(Qt::StrongFocus);
    window.show();
    // The focus takes effect only in an active window, and the keyboard tests send their keys to
    // whatever widget has it.
    if (QTest::qWaitForWindowActive(&window))
      inside->setFocus();
  }

  // Searches all descendants by object name and gives null when there is none, which the tests
  // also use to prove that a widget is absent.
  template <typename T = QWidget> T *find(const QString &name) const { return window.findChild<T *>(name); }
};

QStringList listedNames(const QListWidget *list)
{
  QStringList names;
  for (int row = 0; row < list->count(); ++row)
    names << list->item(row)->text();
  return names;
}

} // namespace

class TestApplicationChooserDialog : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // Runs before each test function and each data row. The settings are shared by the whole
  // program, so this undoes the language or theme an earlier row has set.
  void init() { Settings::instance().update({.lang = QStringLiteral("fr"), .dark = true}); }

  void listsTheCandidatesInOrder()
  {
    Stage stage;
    auto *dialog = new ApplicationChooserDialog(&stage.window, Settings::instance(),
                                                QStringLiteral("/pictures/été.jpg"), kThree);
    // Nothing calls show(): constructing the dialog is enough to put it on screen.
    QVERIFY(dialog->isVisible());
    // The dialog fills the window, so a click beside the card lands on it and not on the page
    // below.
    QCOMPARE(dialog->geometry(), stage.window.rect());
    auto *list = stage.find<QListWidget>("chooser-list");
    QVERIFY(list);
    QCOMPARE(listedNames(list), QStringList({"Eye of GNOME", "GIMP", "Gwenview"}));
    QCOMPARE(list->currentRow(), 0); // the preferred one is selected
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(stage.find<QLabel>("chooser-title")->text(), QString("Ouvrir avec"));
    // Only the file name is shown, without its folder, between the Unicode marks that isolate its
    // text direction from the text around it.
    QCOMPARE(stage.find<ElidedLabel>("chooser-file")->text(), QStringLiteral("\u2068été.jpg\u2069"));
    QCOMPARE(stage.find<QAbstractButton>("chooser-cancel")->text(), QString("Annuler"));
    QCOMPARE(stage.find<QAbstractButton>("chooser-open")->text(), QString("Ouvrir"));
    // These two belong to the form without candidates, so they must not exist here, not even
    // hidden.
    QVERIFY(!stage.find("chooser-empty") && !stage.find("chooser-close"));
    // The card stays inside the window, every row visible up to six.
    const QRect card = stage.find("chooser-card")->geometry();
    QVERIFY(stage.window.rect().contains(card));
    // With three candidates the list is exactly three rows high, with nothing to scroll.
    QCOMPARE(list->height(), 3 * ApplicationChooserDialog::kRowHeight);
    QCOMPARE(answerText(dialog->future()), "pending");
  }

  void keyboard_data()
  {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("expected");
    // This id is not the one in kThree; keyboard() gives it to the first candidate.
    QTest::newRow("Enter opens the selected one") << QList<int>{Qt::Key_Return} << "org.eog.desktop";
    QTest::newRow("Down, Enter") << QList<int>{Qt::Key_Down, Qt::Key_Return} << "gimp.desktop";
    QTest::newRow("keypad Enter") << QList<int>{Qt::Key_Down, Qt::Key_Enter} << "gimp.desktop";
    // Four presses from row 0 would pass the last row, 2; the selection must neither wrap round
    // nor get lost.
    QTest::newRow("down past the end stays on the last")
        << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}
        << "org.kde.gwenview.desktop";
    QTest::newRow("End, Up") << QList<int>{Qt::Key_End, Qt::Key_Up, Qt::Key_Return} << "gimp.desktop";
    QTest::newRow("Escape cancels") << QList<int>{Qt::Key_Escape} << "none";
    QTest::newRow("Escape after moving") << QList<int>{Qt::Key_Down, Qt::Key_Escape} << "none";
    // Tab goes from the list to Cancel and then to Open. Enter then answers for the focused
    // button, so here it must not open the selected row.
    QTest::newRow("Enter on Cancel") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << "none";
    QTest::newRow("Enter on Open") << QList<int>{Qt::Key_Down, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}
                                   << "gimp.desktop";
    // The question stays open, and keyboard() then also checks that the dialog is still visible.
    QTest::newRow("other keys do nothing") << QList<int>{Qt::Key_Delete, Qt::Key_F11, Qt::Key_Right}
                                           << "pending";
  }
  void keyboard()
  {
    QFETCH(QList<int>, keys);
    QFETCH(QString, expected);
    Stage stage;
    QList<DesktopApplication> candidates = kThree;
    candidates[0].id = QStringLiteral("org.eog.desktop");
    // The dialog goes away by itself once answered; the QPointer turns null then, where a plain
    // pointer would dangle.
    QPointer<ApplicationChooserDialog> dialog = new ApplicationChooserDialog(
        &stage.window, Settings::instance(), QStringLiteral("/pictures/a.jpg"), candidates);
    // Taken before the first key, because the dialog may be gone by the time the answer is read.
    // The future keeps the result on its own.
    const Answer answer = dialog->future();
    // The focused widget is looked up again for each key, since Tab moves the focus. Key_Enter is
    // the keypad's key, so it is sent with the keypad modifier.
    for (int key : keys)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                      key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(answerText(answer), expected);
    if (expected != "pending") {
      // The deletion may need the event loop, so this retries instead of checking once. The focus
      // is compared only after the dialog has gone.
      QTRY_VERIFY(!dialog);
      QCOMPARE(QApplication::focusWidget(), stage.inside); // the focus goes back
    } else {
      QVERIFY(dialog && dialog->isVisible());
    }
  }

  void mouse_data()
  {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("expected");
    QTest::newRow("double click on a row") << "double-click GIMP"
                                           << "gimp.desktop";
    QTest::newRow("click a row, then Open") << "select Gwenview, open"
                                            << "org.kde.gwenview.desktop";
    QTest::newRow("single click only selects") << "select Gwenview"
                                               << "pending";
    QTest::newRow("Cancel") << "cancel"
                            << "none";
    QTest::newRow("click beside the card") << "beside"
                                           << "none";
  }
  void mouse()
  {
    QFETCH(QString, gesture);
    QFETCH(QString, expected);
    Stage stage;
    auto *dialog = new ApplicationChooserDialog(&stage.window, Settings::instance(),
                                                QStringLiteral("/pictures/a.jpg"), kThree);
    const Answer answer = dialog->future();
    auto *list = stage.find<QListWidget>("chooser-list");
    // visualItemRect() is in the viewport's coordinates, so the clicks are sent to the viewport
    // and not to the list.
    const auto rowCentre = [list](int row) { return list->visualItemRect(list->item(row)).center(); };
    if (gesture == "double-click GIMP") {
      // As a person does it: a click, then the second press as a double click.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(1));
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(1));
    } else if (gesture.startsWith("select Gwenview")) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(2));
      QCOMPARE(list->currentRow(), 2);
      if (gesture.endsWith("open"))
        QTest::mouseClick(stage.find("chooser-open"), Qt::LeftButton);
    } else if (gesture == "cancel") {
      QTest::mouseClick(stage.find("chooser-cancel"), Qt::LeftButton);
    } else {
      // The point near the window's corner is beside the card, and the click goes straight to the
      // dialog around it.
      QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    }
    QCOMPARE(answerText(answer), expected);
  }

  void withoutCandidatesSaysSoWithOnlyClose_data()
  {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("gesture");
    QTest::newRow("French, Close") << "fr" << "Aucune application ne peut ouvrir ce fichier."
                                   << "Fermer"
                                   << "click";
    QTest::newRow("English, Enter") << "en" << "No application can open this file."
                                    << "Close"
                                    << "enter";
    QTest::newRow("English, Escape") << "en" << "No application can open this file."
                                     << "Close"
                                     << "escape";
  }
  void withoutCandidatesSaysSoWithOnlyClose()
  {
    QFETCH(QString, lang);
    QFETCH(QString, message);
    QFETCH(QString, close);
    QFETCH(QString, gesture);
    // Set before the dialog is built, over the French that init() has chosen.
    Settings::instance().update({.lang = lang});
    Stage stage;
    QPointer<ApplicationChooserDialog> dialog = new ApplicationChooserDialog(
        &stage.window, Settings::instance(), QStringLiteral("/pictures/a.xyz"), {});
    const Answer answer = dialog->future();
    QCOMPARE(stage.find<QLabel>("chooser-empty")->text(), message);
    QVERIFY(stage.find<QLabel>("chooser-empty")->isVisible());
    QCOMPARE(stage.find<QAbstractButton>("chooser-close")->text(), close);
    // The list and the two usual buttons are not created at all, so no key can reach a choice that
    // does not exist.
    QVERIFY(!stage.find("chooser-list") && !stage.find("chooser-open") && !stage.find("chooser-cancel"));
    // Counts buttons of whatever name, so an extra one without an object name would be noticed
    // too.
    QCOMPARE(dialog->findChildren<QAbstractButton *>().size(), 1);
    // The key rows go to the focused widget without clicking first, so they also need the dialog
    // to have taken the focus.
    if (gesture == "click")
      QTest::mouseClick(stage.find("chooser-close"), Qt::LeftButton);
    else
      QTest::keyClick(QApplication::focusWidget(), gesture == "enter" ? Qt::Key_Return : Qt::Key_Escape);
    QCOMPARE(answerText(answer), "none");
    QTRY_VERIFY(!dialog);
  }

  void textsFollowTheLanguageWhileOpen()
  {
    Settings::instance().update({.lang = QStringLiteral("en")});
    Stage stage;
    new ApplicationChooserDialog(&stage.window, Settings::instance(), QStringLiteral("/pictures/a.jpg"), kThree);
    // Looks the widgets up by name at each call, so the check holds whether a language change
    // alters their texts or rebuilds them.
    const auto texts = [&stage] {
      return QStringList{stage.find<QLabel>("chooser-title")->text(),
                         stage.find<QAbstractButton>("chooser-cancel")->text(),
                         stage.find<QAbstractButton>("chooser-open")->text()};
    };
    QCOMPARE(texts(), QStringList({"Open with", "Cancel", "Open"}));
    // No event loop runs between this update and the comparison, so the open dialog must have
    // changed its texts by the time update() returns.
    Settings::instance().update({.lang = QStringLiteral("fr")});
    QCOMPARE(texts(), QStringList({"Ouvrir avec", "Annuler", "Ouvrir"}));
  }

  void coloursFollowTheTheme_data()
  {
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
  }
  void coloursFollowTheTheme()
  {
    QFETCH(bool, dark);
    Settings &settings = Settings::instance();
    // Starting in the opposite theme makes the colours below prove the switch; a dialog that only
    // read the theme when opened would fail.
    settings.update({.dark = !dark}); // opened in the other theme, then switched
    Stage stage;
    auto *dialog = new ApplicationChooserDialog(&stage.window, settings, QStringLiteral("/pictures/a.jpg"), kThree);
    settings.update({.dark = dark});
    const ColorScheme scheme = appScheme(settings.color(), dark);
    auto *list = stage.find<QListWidget>("chooser-list");
    const QImage shot = dialog->grab().toImage();
    const QRect card = stage.find("chooser-card")->geometry();
    // The card's surface (beside the title), and the selected row's fill.
    QCOMPARE(QColor(shot.pixel(card.right() - 30, card.top() + 40)).name(), scheme.surfaceContainerHigh.name());
    // The point lies 40 pixels in from the right end of row 0 and 24 below its top, then is mapped
    // to the dialog, whose coordinates the picture uses.
    const QPoint selected = list->mapTo(dialog, list->visualItemRect(list->item(0)).topRight() + QPoint(-40, 24));
    QCOMPARE(QColor(shot.pixel(selected)).name(), scheme.secondaryContainer.name());
    QCOMPARE(stage.find<PillButton>("chooser-open")->fillColour(), scheme.primary);
    QCOMPARE(stage.find<PillButton>("chooser-cancel")->contentColour(), scheme.primary);
    // Pictures are kept only when QZ_GRAB_DIR names a folder; the result of the test does not
    // depend on it.
    if (const QString folder = qEnvironmentVariable("QZ_GRAB_DIR"); !folder.isEmpty())
      shot.save(folder + (dark ? "/chooser-dark.png" : "/chooser-light.png"));
  }

  // An icon named by a full path shows the picture read with the list; the
  // file itself is never read here (it may sit on a hung mount): without a
  // picture read, a perfectly good icon file shows the fallback.
  void iconsFromThemeOrPicturesReadWithTheList()
  {
    QTemporaryDir dir;
    QImage picture(48, 48, QImage::Format_ARGB32);
    // The file is red and the picture handed over in memory is blue, so the colour on screen tells
    // which of the two was used.
    picture.fill(Qt::red);
    const QString pictureFile = dir.filePath("icon.png");
    QVERIFY(picture.save(pictureFile));
    QImage blue(64, 64, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    DesktopApplication read = application("a.desktop", "A", pictureFile);
    read.iconPicture = blue;
    // Has the same icon path as the entry before but no picture, so a red icon here could only
    // come from reading the file.
    const DesktopApplication unread = application("b.desktop", "B", pictureFile);
    Stage stage;
    new ApplicationChooserDialog(&stage.window, Settings::instance(), QStringLiteral("/pictures/a.jpg"),
                                 {read, unread, application("c.desktop", "C", "no-such-icon-name-anywhere")});
    auto *list = stage.find<QListWidget>("chooser-list");
    const QImage shown = list->item(0)->icon().pixmap(32, 32).toImage();
    QVERIFY(!shown.isNull());
    QCOMPARE(QColor(shown.pixel(16, 16)), QColor(Qt::blue));
    const QImage notRead = list->item(1)->icon().pixmap(32, 32).toImage();
    // A null icon is accepted as well, since the fallback may be missing where the tests run.
    QVERIFY(notRead.isNull() || QColor(notRead.pixel(16, 16)) != QColor(Qt::red));
    QCOMPARE(listedNames(list), QStringList({"A", "B", "C"}));
    const QPixmap rows = list->grab(); // paints every row without waiting
    QVERIFY(!rows.isNull());
    if (const QString folder = qEnvironmentVariable("QZ_GRAB_DIR"); !folder.isEmpty())
      rows.save(folder + "/chooser-icons.png");
  }

  void installedChooserAsksOneQuestionAtATime()
  {
    // Held by pointer so that the window can be destroyed in the middle of the test, while a
    // question is open.
    auto stage = std::make_unique<Stage>();
    // The chooser is installed for the whole program and fetched again for each call below, as its
    // users would do.
    setApplicationChooser(applicationChooserOver(stage->inside, Settings::instance()));
    const Answer first = applicationChooser()(QStringLiteral("/pictures/a.jpg"), kThree);
    QCOMPARE(answerText(first), "pending");
    QVERIFY(stage->find("chooser-barrier"));
    const Answer second = applicationChooser()(QStringLiteral("/pictures/b.jpg"), kThree);
    QCOMPARE(answerText(first), "none"); // the earlier question is closed unanswered
    // The keys must reach the second dialog although the first was closed only just before: Down
    // goes from row 0 to row 1, GIMP.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(answerText(second), "gimp.desktop");
    QTRY_VERIFY(!stage->find("chooser-barrier"));

    // Closing the window while it asks answers nothing; later calls too.
    const Answer third = applicationChooser()(QStringLiteral("/pictures/c.jpg"), kThree);
    // Destroys the window with the third question unanswered. Its future must finish with no
    // choice, or whoever waits for it would wait for good.
    stage.reset();
    QCOMPARE(answerText(third), "none");
    // The installed chooser has outlived the widget it was made for, so it has to notice this and
    // answer at once without touching it.
    QCOMPARE(answerText(applicationChooser()(QStringLiteral("/pictures/d.jpg"), kThree)), "none");
    // Takes the chooser tied to the destroyed window out again, so nothing that runs later in this
    // program finds it.
    setApplicationChooser({});
  }
};

QZ_WIDGET_TEST_MAIN(TestApplicationChooserDialog)
#include "tst_application_chooser_dialog.moc"
