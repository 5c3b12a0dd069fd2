// Futures that another thread finishes at the very moment they are watched:
// a coroutine suspending on one, a function waiting on one. Each must run
// exactly once, on the interface thread (Qt 6.4's own continuations may run
// twice in that race and crash).

#include "support/isolated_test_main.h"

#include "core/async.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Counters outlive every coroutine, even if the test gives up waiting.
int resumed = 0;
int sum = 0;

QFuture<void> awaitPoolWork()
{
  sum += co_await QtConcurrent::run([] { return 1; });
  ++resumed;
}

} // namespace

class TestAsyncResume : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void futureFinishingWhileSuspending()
  {
    // Each await races a pool thread; tens of thousands of rounds make the
    // unlucky timing happen every run (before the fix: a hang or a crash).
    constexpr int rounds = 20000;
    for (int i = 0; i < rounds; ++i) {
      awaitPoolWork();
      if (i % 50 == 0)
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(resumed, rounds, 30000);
    QCOMPARE(sum, rounds);
  }

  void whenFinishedRunsOnceOnTheContextThread()
  {
    constexpr int rounds = 20000;
    auto context = std::make_unique<QObject>();
    std::vector<int> calls(rounds, 0);
    int offThread = 0;
    int wrongResult = 0;
    for (int i = 0; i < rounds; ++i) {
      whenFinished(QtConcurrent::run([i] { return i; }), context.get(), [&, i](const QFuture<int> &done) {
        ++calls[i];
        wrongResult += done.result() != i;
        offThread += QThread::currentThread() != context->thread();
      });
      if (i % 50 == 0)
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(calls.begin(), calls.end(), [](int n) { return n >= 1; }), 30000);
    QCoreApplication::processEvents();
    QVERIFY(std::all_of(calls.begin(), calls.end(), [](int n) { return n == 1; }));
    QCOMPARE(offThread, 0);
    QCOMPARE(wrongResult, 0);

    // Once the context is gone, nothing runs.
    QPromise<int> late;
    late.start();
    bool ran = false;
    whenFinished(late.future(), context.get(), [&ran](const QFuture<int> &) { ran = true; });
    context.reset();
    late.addResult(1);
    late.finish();
    QTest::qWait(20);
    QVERIFY(!ran);
  }
};

QZ_TEST_MAIN(TestAsyncResume)
#include "tst_async_resume.moc"
