#include "core/async.h"
#include "support/isolated_test_main.h"

#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

namespace {

QFuture<int> addLater(QFuture<int> a, int b)
{
  const int value = co_await a;
  co_return value + b;
}

QFuture<void> appendAfter(QFuture<void> wait, QStringList *log)
{
  log->append("before");
  co_await wait;
  log->append("after");
}

QFuture<int> failing()
{
  throw std::runtime_error("boom");
  co_return 1;
}

QFuture<QString> catchFailure(QFuture<int> inner)
{
  try {
    co_await inner;
    co_return QStringLiteral("no error");
  } catch (const std::runtime_error &error) {
    co_return QString::fromUtf8(error.what());
  }
}

// Awaits into a variable before testing it, then suspends for real later:
// the shape the compiler gets wrong when the await sits in the condition.
QFuture<void> testThenSuspend(QFuture<void> later, QStringList *log)
{
  const bool skip = co_await readyFuture(false);
  if (skip)
    log->append("skipped");
  co_await later;
  log->append("resumed");
}

} // namespace

class AsyncTest : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void readyFutureResumesWithoutEventLoop()
  {
    QFuture<int> sum = addLater(readyFuture(2), 3);
    QVERIFY(sum.isFinished());
    QCOMPARE(sum.result(), 5);
  }

  void pendingFutureResumesOnInterfaceThreadLater()
  {
    QPromise<void> gate;
    gate.start();
    QStringList log;
    QFuture<void> done = appendAfter(gate.future(), &log);
    QCOMPARE(log, QStringList{"before"});
    QVERIFY(!done.isFinished());
    gate.finish();
    QTRY_VERIFY(done.isFinished());
    QCOMPARE(log, (QStringList{"before", "after"}));
  }

  void workerThreadResultResumesOnInterfaceThread()
  {
    QThread *seen = nullptr;
    auto body = [&seen]() -> QFuture<void> {
      co_await QtConcurrent::run([] { QThread::msleep(20); });
      seen = QThread::currentThread();
    };
    QFuture<void> done = body();
    QTRY_VERIFY(done.isFinished());
    QCOMPARE(seen, QCoreApplication::instance()->thread());
  }

  void unawaitedCoroutineResumesOnceAfterConditionalAwait()
  {
    QPromise<void> gate;
    gate.start();
    QStringList log;
    testThenSuspend(gate.future(), &log); // its future is dropped, as for fire-and-forget work
    QTimer::singleShot(5, [&gate] { gate.finish(); });
    QTRY_COMPARE(log, QStringList{"resumed"});
  }

  void exceptionsTravelThroughAwait()
  {
    QFuture<QString> caught = catchFailure(failing());
    QTRY_VERIFY(caught.isFinished());
    QCOMPARE(caught.result(), QString("boom"));
  }
};

QZ_TEST_MAIN(AsyncTest)
#include "tst_async.moc"
