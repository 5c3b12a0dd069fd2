// A coroutine awaiting a future that another thread finishes at the very
// moment the coroutine suspends: the awaiter must survive being resumed (and
// the coroutine ended) from inside its own suspension.

#include "support/isolated_test_main.h"

#include "core/async.h"

#include <QtConcurrent/QtConcurrentRun>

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
};

QZ_TEST_MAIN(TestAsyncResume)
#include "tst_async_resume.moc"
