// The caption buttons' knowledge of the maximised state against a recording
// window control whose maximised question the test answers by hand, so that
// the first answer and the events can come in every order; and the one-pixel
// size nudge: exactly once after leaving the maximised state or coming back
// from minimised into a restored window, never into a maximised one.

#include "support/isolated_test_main.h"
#include "support/recording_window_control.h"

#include "viewer/window_maximized_follower.h"

#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

/// The recording fake, but "isMaximized" waits until the test answers it
/// (or fails it).
class HeldWindowControl : public RecordingWindowControl
{
public:
  QList<std::shared_ptr<QPromise<bool>>> questions;

  QFuture<bool> isMaximized() override
  {
    calls.append("isMaximized");
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    questions.append(promise);
    return promise->future();
  }
  void answer(int index, bool value)
  {
    questions[index]->addResult(value);
    questions[index]->finish();
  }
  void fail(int index)
  {
    questions[index]->setException(std::make_exception_ptr(std::runtime_error("no window")));
    questions[index]->finish();
  }
  int nudgeCount() const { return calls.filter("setBounds").size() / 2; }
};

/// Lets queued continuations and the nudge's 50 ms wait run.
void settle(int ms = 2 * MaximizedFollower::kNudgeDelayMs) { QTest::qWait(ms); }

} // namespace

class TestWindowMaximizedFollower : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  // Steps: "a0"/"a1" answers the first question false/true, "M" maximise
  // event, "U" left-maximised event. The last to arrive decides.
  void firstAnswerAndEventsInAnyOrder_data()
  {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("expected");
    QTest::newRow("answer true only") << "a1" << true;
    QTest::newRow("answer false only") << "a0" << false;
    QTest::newRow("maximise event before a late false answer") << "M a0" << false;
    QTest::newRow("late true answer after a left-maximised event") << "U a1" << true;
    QTest::newRow("answer false then maximise event") << "a0 M" << true;
    QTest::newRow("answer true then left-maximised event") << "a1 U" << false;
    QTest::newRow("events only, no answer yet") << "M U M" << true;
  }
  void firstAnswerAndEventsInAnyOrder()
  {
    QFETCH(QString, steps);
    QFETCH(bool, expected);
    HeldWindowControl control;
    MaximizedFollower follower(control);
    QCOMPARE(control.calls, QStringList{"isMaximized"});
    QVERIFY(!follower.maximized()); // until something arrives
    for (const QString &step : steps.split(' ')) {
      if (step.startsWith('a'))
        control.answer(0, step == "a1");
      else
        control.dispatch(step == "M" ? WindowEvent::Maximize : WindowEvent::Unmaximize);
      settle(5);
    }
    QCOMPARE(follower.maximized(), expected);
    settle();
  }

  void leavingMaximisedNudgesOnceAndEndsAtTheSameSize()
  {
    HeldWindowControl control;
    control.bounds = QRectF(40, 30, 1300, 860);
    MaximizedFollower follower(control);
    control.answer(0, true);
    control.dispatch(WindowEvent::Unmaximize);
    QVERIFY(!follower.maximized());
    QCOMPARE(control.nudgeCount(), 0); // not before 50 ms
    settle();
    QCOMPARE(control.calls.mid(1), (QStringList{"getBounds", "setBounds width=1301 height=861",
                                                "setBounds width=1300 height=860"}));
    QCOMPARE(control.bounds, QRectF(40, 30, 1300, 860));
  }

  void restoreFromMinimised_data()
  {
    QTest::addColumn<bool>("maximizedAnswer");
    QTest::addColumn<int>("nudges");
    QTest::newRow("into a restored window") << false << 1;
    QTest::newRow("into a maximised window") << true << 0;
  }
  void restoreFromMinimised()
  {
    QFETCH(bool, maximizedAnswer);
    QFETCH(int, nudges);
    HeldWindowControl control;
    MaximizedFollower follower(control);
    control.answer(0, maximizedAnswer);
    settle();
    QSignalSpy changes(&follower, &MaximizedFollower::maximizedChanged);
    control.dispatch(WindowEvent::Restore);
    QCOMPARE(control.questions.size(), 2); // asks again
    control.answer(1, maximizedAnswer);
    settle();
    QCOMPARE(control.nudgeCount(), nudges);
    QCOMPARE(changes.size(), 0); // the restore event does not set the state
  }

  void otherEventsAreIgnored()
  {
    HeldWindowControl control;
    MaximizedFollower follower(control);
    control.answer(0, true);
    for (WindowEvent e : {WindowEvent::Minimize, WindowEvent::Resize, WindowEvent::Moved, WindowEvent::Focus,
                          WindowEvent::LeaveFullScreen})
      control.dispatch(e);
    settle();
    QVERIFY(follower.maximized());
    QCOMPARE(control.calls, QStringList{"isMaximized"});
  }

  void goneFollowerDropsAnswersAndStopsListening()
  {
    HeldWindowControl control;
    auto follower = std::make_unique<MaximizedFollower>(control);
    QVERIFY(control.hasListeners());
    control.dispatch(WindowEvent::Unmaximize); // nudge waiting its 50 ms
    follower.reset();
    QVERIFY(!control.hasListeners());
    control.answer(0, true); // reaches nobody
    settle();
    QCOMPARE(control.nudgeCount(), 0);
  }

  void failedQuestionChangesNothing()
  {
    HeldWindowControl control;
    MaximizedFollower follower(control);
    control.dispatch(WindowEvent::Maximize);
    control.fail(0);
    control.dispatch(WindowEvent::Restore);
    control.fail(1);
    settle();
    QVERIFY(follower.maximized());
    QCOMPARE(control.nudgeCount(), 0);
  }
};

QZ_TEST_MAIN(TestWindowMaximizedFollower)
#include "tst_window_maximized_follower.moc"
