// The in-window deletion dialog: its texts, its answers (the two buttons,
// Escape, a click beside it, a click on the card), and the page's keys
// being inactive while it is open.

#include "support/viewer_fakes.h"
#include "support_ui/isolated_widget_test_main.h"

#include "core/async.h"
#include "settings/settings.h"
#include "ui/viewer/viewer_page.h"
#include "ui/widgets/overlay_confirmer.h"
#include "viewer/viewer_page_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The table test opens the dialog from a child widget, checks what is drawn, performs one gesture
// and reads the outcome from the future that confirm returned. The other two tests ask a second
// question over an open one, and press keys on a real viewer page under the dialog. The dialog's
// parts are looked up by object name, so renaming one there breaks the lookups here.
const ConfirmRequest kQuestion{"Mettre à la corbeille ?", "photo.jpg", "Annuler", "Corbeille"};

// Flattens the future into one word, so that a dialog still open, a dismissal and the two real
// answers fit in one table column.
QString answerText(const QFuture<std::optional<bool>> &future)
{
  // This check must come first: result() blocks until there is an answer, and the answer needs
  // events handled by this same thread.
  if (!future.isFinished())
    return QStringLiteral("pending");
  const std::optional<bool> answer = future.result();
  // The outer test asks whether there is an answer, the inner one which: an optional holding false
  // gives "false", an empty one "none".
  return answer ? (*answer ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("none");
}

} // namespace

class TestOverlayConfirmer : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // Runs before each test function and each table row. The settings instance is shared by the
  // whole process, so the language is set again every time.
  void init() { Settings::instance().update({.lang = "fr"}); }

  void answers_data()
  {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("expected");
    // The gesture words "cancel" and "accept" are also the ends of the buttons' object names:
    // answers() finds them as "confirm-" plus the word.
    QTest::newRow("cancel button") << "cancel"
                                   << "false";
    QTest::newRow("recycle bin button") << "accept"
                                        << "true";
    QTest::newRow("Escape") << "escape"
                            << "none";
    QTest::newRow("click beside the card") << "beside"
                                           << "none";
    QTest::newRow("click on the card itself") << "card"
                                              << "pending";
    QTest::newRow("another key") << "key"
                                 << "pending";
  }
  void answers()
  {
    QFETCH(QString, gesture);
    QFETCH(QString, expected);
    QWidget window;
    window.resize(800, 500);
    // This child is smaller than the window, so the geometry check below fails if the barrier
    // covers only the widget it was given.
    auto *inside = new QWidget(&window); // the dialog opens over the host's window
    inside->setFocusPolicy(Qt::StrongFocus);
    window.show();
    // QApplication::focusWidget() is null until a window of the program is active, and both the
    // focus checks and the key gestures rely on it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    inside->setFocus();
    OverlayConfirmer confirmer(inside, Settings::instance());

    const QFuture<std::optional<bool>> answer = confirmer.confirm(kQuestion);
    QWidget *barrier = window.findChild<QWidget *>("confirm-barrier");
    QVERIFY(barrier && barrier->isVisible());
    QCOMPARE(barrier->geometry(), window.rect());
    QCOMPARE(window.findChild<QLabel *>("confirm-title")->text(), kQuestion.title);
    QCOMPARE(window.findChild<QLabel *>("confirm-content")->text(), kQuestion.content);
    QCOMPARE(window.findChild<QAbstractButton *>("confirm-cancel")->text(), "Annuler");
    QCOMPARE(window.findChild<QAbstractButton *>("confirm-accept")->text(), "Corbeille");
    // The key gestures go to whatever has the focus, so it must have moved into the dialog before
    // they are sent.
    QVERIFY(barrier->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == barrier);
    // The barrier dims what is behind it.
    QVERIFY(qGray(barrier->grab().toImage().pixel(2, 2)) < 140);

    QWidget *card = window.findChild<QWidget *>("confirm-card");
    // The card click is sent to the barrier, not to the card, so the barrier has to tell the two
    // places apart by position. The point comes from the card's geometry, which is relative to its
    // parent: it is right only while the card sits directly in the barrier.
    if (gesture == "cancel" || gesture == "accept")
      QTest::mouseClick(window.findChild<QWidget *>("confirm-" + gesture), Qt::LeftButton);
    else if (gesture == "escape")
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (gesture == "beside")
      QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    else if (gesture == "card")
      QTest::mouseClick(barrier, Qt::LeftButton, {}, card->geometry().topLeft() + QPoint(30, 10));
    else
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);

    QTRY_COMPARE(answerText(answer), expected);
    if (answer.isFinished()) {
      // Retried, because the barrier may go a little after the answer arrives.
      QTRY_VERIFY(!window.findChild<QWidget *>("confirm-barrier"));
      QCOMPARE(QApplication::focusWidget(), inside); // the focus goes back
    }
  }

  void aNewQuestionDismissesTheOpenOne()
  {
    QWidget window;
    window.resize(600, 400);
    window.show();
    OverlayConfirmer confirmer(&window, Settings::instance());
    const auto first = confirmer.confirm(kQuestion);
    const auto second = confirmer.confirm(kQuestion);
    // Compared without waiting: the first question must already be answered when the second
    // confirm returns.
    QCOMPARE(answerText(first), "none");
    QCOMPARE(answerText(second), "pending");
    // Goes through openBarrier() rather than a search of the window, so the button clicked belongs
    // to the question now open.
    QTest::mouseClick(confirmer.openBarrier()->findChild<QWidget *>("confirm-accept"), Qt::LeftButton);
    QCOMPARE(answerText(second), "true");
  }

  void pageKeysWaitWhileTheDialogIsOpen()
  {
    QTemporaryDir dir;
    for (const char *name : {"a.png", "b.png", "c.png"})
      QVERIFY(testenv::writeImage(dir.filePath(name), 4, 4));
    QWidget window;
    window.resize(900, 600);
    TestServices services;
    services.shell.trashResult = false; // nothing is really moved
    OverlayConfirmer confirmer(&window, services.settings);
    ViewerPageState state(std::nullopt, services.services(), confirmer);
    // Answers at once with no size, so the listing does not depend on image sizes being read.
    state.setImageSizeSource([](const QString &) { return readyFuture(std::optional<QSize>()); });
    state.load(dir.filePath("a.png"));
    QTRY_VERIFY(!state.listingPending()); // the folder's images are there: a key that got through would step
    auto *page = new ViewerPage(state, services.settings, &window);
    page->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), page);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QVERIFY(confirmer.openBarrier());
    // Each key that got through would leave a trace: Right in the index, R in the turns, F11 in
    // the full-screen flag.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_R, Qt::Key_F11, Qt::Key_Delete})
      QTest::keyClick(QApplication::focusWidget(), key);
    QCOMPARE(state.index(), 0);
    QCOMPARE(state.turns(), 0);
    QVERIFY(!state.fullScreen());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), page);
    QVERIFY(services.shell.calls.isEmpty()); // dismissed: nothing was sent to the trash
    // The same key now steps from 0 to 1, which shows that the zeros above came from the open
    // dialog and not from a key the page ignores.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(state.index(), 1);
  }
};

QZ_WIDGET_TEST_MAIN(TestOverlayConfirmer)
#include "tst_overlay_confirmer.moc"
