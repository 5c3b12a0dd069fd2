/*
 * Exercises QFuture as a coroutine type: small coroutines await ready, pending, failed, cancelled
 * and abandoned futures, and the tests check when they resume, on which thread and with which
 * ending. Pending cases are driven by a QPromise, with the event loop run before the outcome is
 * read; a log passed by pointer has to outlive the coroutine writing to it. The second half is a
 * source scanner that blanks comments and literals, then walks backwards from a co_await looking
 * for an enclosing condition. It is checked on snippets first and then run over the program's lib
 * folder.
 */
#include "core/async.h"
#include "support/isolated_test_main.h"

#include <QDirIterator>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

#include <optional>

namespace {

using testenv::waitForFuture;

// Takes the future by value so the coroutine frame owns a handle; a reference to the caller's
// temporary would dangle after a suspension.
QFuture<int> addLater(QFuture<int> a, int b)
{
  const int value = co_await a;
  co_return value + b;
}

// The first append happens during the call itself, the second only after the resumption, so the
// log tells how far the body has run.
QFuture<void> appendAfter(QFuture<void> wait, QStringList *log)
{
  log->append("before");
  co_await wait;
  log->append("after");
}

QFuture<int> failing()
{
  throw std::runtime_error("boom");
  // Never reached, but its presence makes the function a coroutine: the throw above ends up in the
  // returned future instead of escaping to the caller.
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

// A middle link for chains of awaits. It catches nothing, so an exception thrown at the co_await
// leaves the body and becomes the ending of its own future.
QFuture<int> passThrough(QFuture<int> awaited)
{
  const int value = co_await awaited;
  co_return value;
}

/// How a finished future ended: its value, "cancelled", or the error's text.
QString endingOf(const QFuture<int> &future)
{
  try {
    return QString::number(future.result());
  } catch (const FutureCancelled &) {
    // Handlers are tried in order, so a cancellation is named here before the general handler
    // could report it by its what() text.
    return QStringLiteral("cancelled");
  } catch (const std::exception &error) {
    return QString::fromUtf8(error.what());
  }
}

/// Awaits and tells how the awaited future ended, as seen at the co_await.
QFuture<QString> endingAtAwait(QFuture<int> awaited)
{
  // Gives the same strings as endingOf, so one expected value serves for both ways of reading an
  // ending.
  try {
    const int value = co_await awaited;
    co_return QString::number(value);
  } catch (const FutureCancelled &) {
    co_return QStringLiteral("cancelled");
  } catch (const std::exception &error) {
    co_return QString::fromUtf8(error.what());
  }
}

QFuture<void> awaitVoid(QFuture<void> awaited, QStringList *log)
{
  try {
    co_await awaited;
    log->append("finished");
  } catch (const FutureCancelled &) {
    log->append("cancelled");
  }
}

// How everyEndingResumesTheAwaiter ends the awaited future. CancelledBeforeAwait and
// DefaultConstructed are arranged before the coroutines start, the others while they are
// suspended.
enum class Ending {
  Value,
  Failure,
  CancelledThenFinished,
  CancelledBeforeAwait,
  PromiseDestroyed,
  PromiseDestroyedOnWorker,
  DefaultConstructed,
};

/// The code with comments, string and character literals blanked out.
QString codeOnly(const QString &source)
{
  // Characters are overwritten in place and none removed, so an offset in the result is the same
  // offset in the source.
  QString code = source;
  enum { Code, LineComment, BlockComment, String, Char } state = Code;
  for (qsizetype i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    const QChar next = i + 1 < code.size() ? code[i + 1] : QChar();
    switch (state) {
    case Code:
      if (c == '/' && next == '/')
        state = LineComment;
      else if (c == '/' && next == '*')
        state = BlockComment;
      else if (c == '"')
        state = String;
      else if (c == '\'')
        state = Char;
      // Skips the blanking below. The opening mark stays too, since the new state applies from the
      // next character: f("a") keeps f(" and the last parenthesis, with two blanks between.
      continue;
    case LineComment:
      if (c == '\n')
        state = Code;
      break;
    case BlockComment:
      if (c == '*' && next == '/') {
        // Blanks the closing slash before the loop gets to it in the Code state, where a slash
        // right after it would make the pair look like a line comment.
        code[i + 1] = ' ';
        state = Code;
      }
      break;
    case String:
    case Char:
      // A backslash and the character after it go together, so an escaped quote does not end the
      // literal.
      if (c == '\\') {
        code[i] = ' ';
        if (i + 1 < code.size())
          code[++i] = ' ';
        continue;
      }
      // Only the quote that opened the literal closes it: the apostrophe in "it's" is plain text.
      if (c == (state == String ? '"' : '\''))
        state = Code;
      break;
    }
    if (code[i] != '\n')
      code[i] = ' ';
  }
  return code;
}

/// Line numbers of every co_await that sits in a condition: inside the
/// parentheses of if, while, for or switch, or after ?, && or || in the same
/// statement.
QList<int> awaitsInConditions(const QString &source)
{
  const QString code = codeOnly(source);
  static const QRegularExpression await(QStringLiteral("\\bco_await\\b"));
  // Matched against the text left of an opening parenthesis; the $ demands that the keyword stand
  // directly before it, so "if (" and "if constexpr (" match but "check(" does not.
  static const QRegularExpression keywordBefore(
      QStringLiteral("\\b(if|while|for|switch)\\s*(constexpr\\s*)?$"));
  QList<int> lines;
  for (auto it = await.globalMatch(code); it.hasNext();) {
    const qsizetype at = it.next().capturedStart();
    // Counts groups already closed, seen from the await going left. In "if (a && b) co_await f();"
    // the whole header lies at depth 1 and is passed over.
    int depth = 0;
    bool sameStatement = true;
    bool found = false;
    for (qsizetype i = at - 1; i >= 0 && !found; --i) {
      const QChar c = code[i];
      if (c == ')') {
        ++depth;
      } else if (c == '(') {
        // An enclosing parenthesis without a keyword does not end the search: in "if
        // (check(co_await f(), 1))" the first one belongs to check, the next one to if.
        if (depth == 0)
          found = keywordBefore.match(code.left(i)).hasMatch();
        else
          --depth;
      } else if (depth == 0 && (c == '{' || c == '}')) {
        // Stops at the edge of the block, so an if around a braced body does not count against an
        // await inside that body.
        break;
      } else if (depth == 0 && c == ';') {
        // Operators further left belong to an earlier statement, as in "x = a && b; co_await
        // f();". The walk still goes on, because a for header has semicolons inside its
        // parentheses.
        sameStatement = false;
      } else if (depth == 0 && sameStatement && i > 0 &&
                 (c == '?' || (c == '&' && code[i - 1] == '&') || (c == '|' && code[i - 1] == '|'))) {
        // Both characters of && or || are required, so the single & of "const auto &c" does not
        // count.
        found = true;
      }
    }
    if (found)
      lines.append(int(code.left(at).count('\n')) + 1);
  }
  return lines;
}

} // namespace

// Lets QTest carry Ending in a data column. The macro specializes a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Ending)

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

  void pendingFutureResumesWhenItFinishes()
  {
    QPromise<void> gate;
    gate.start();
    QStringList log;
    QFuture<void> done = appendAfter(gate.future(), &log);
    QCOMPARE(log, QStringList{"before"});
    QVERIFY(!done.isFinished());
    QCoreApplication::processEvents(); // nothing resumes before the future finishes
    QCOMPARE(log, QStringList{"before"});
    QVERIFY(!done.isFinished());
    gate.finish();
    // Even when finished on the interface thread, the coroutine resumes from
    // the event loop, never inside finish(): whoever finishes a future is
    // not re-entered by the code waiting on it.
    QCOMPARE(log, QStringList{"before"});
    QTRY_COMPARE(log, (QStringList{"before", "after"}));
    QVERIFY(done.isFinished());
  }

  void workerThreadResultResumesOnInterfaceThread()
  {
    QThread *seen = nullptr;
    // The resumed body reads its capture through the closure object, so the lambda is a named
    // local that stays alive while the test waits, not a temporary.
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
    QTest::qWait(50); // a second resumption of the finished frame would show here
    QCOMPARE(log, QStringList{"resumed"});
  }

  void exceptionsTravelThroughAwait()
  {
    // The failed future is finished already: the error arrives at once,
    // without the event loop.
    QFuture<QString> caught = catchFailure(failing());
    QVERIFY(caught.isFinished());
    QCOMPARE(caught.result(), QString("boom"));
  }

  void everyEndingResumesTheAwaiter_data()
  {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("expected");
    QTest::newRow("value") << Ending::Value << "7";
    QTest::newRow("failure while pending") << Ending::Failure << "boom";
    QTest::newRow("cancelled, then finished") << Ending::CancelledThenFinished << "cancelled";
    QTest::newRow("cancelled before the await") << Ending::CancelledBeforeAwait << "cancelled";
    QTest::newRow("promise destroyed unfinished") << Ending::PromiseDestroyed << "cancelled";
    QTest::newRow("promise destroyed on a worker thread") << Ending::PromiseDestroyedOnWorker << "cancelled";
    QTest::newRow("default-constructed future") << Ending::DefaultConstructed << "cancelled";
  }
  void everyEndingResumesTheAwaiter()
  {
    // However the awaited future ends, the coroutine resumes, its own future
    // finishes, and the awaiter up the chain sees the same ending.
    QFETCH(Ending, ending);
    QFETCH(QString, expected);
    // The optional lets a case destroy the promise at a chosen moment with reset(); a QPromise
    // destroyed unfinished cancels its future.
    std::optional<QPromise<int>> promise(std::in_place);
    promise->start();
    QFuture<int> source = promise->future();
    if (ending == Ending::CancelledBeforeAwait) {
      source.cancel();
      promise->finish();
    } else if (ending == Ending::DefaultConstructed) {
      source = QFuture<int>();
    }
    QFuture<int> inner = passThrough(source);
    QFuture<QString> outer = endingAtAwait(inner);

    switch (ending) {
    case Ending::Value:
      promise->addResult(7);
      promise->finish();
      break;
    case Ending::Failure:
      promise->setException(std::make_exception_ptr(std::runtime_error("boom")));
      promise->finish();
      break;
    case Ending::CancelledThenFinished:
      source.cancel();
      // Gives a resumption that comes too early the chance to show before the check.
      QCoreApplication::processEvents();
      QVERIFY(!inner.isFinished()); // cancelled, but the producer has not finished yet
      promise->finish();
      break;
    case Ending::PromiseDestroyed: promise.reset(); break;
    case Ending::PromiseDestroyedOnWorker: {
      // Moves the promise to the heap so that its destructor, and the cancellation it causes, run
      // on a pool thread; the reset below destroys only the moved-from object.
      auto moved = std::make_shared<QPromise<int>>(std::move(*promise));
      promise.reset();
      (void)QtConcurrent::run([moved = std::move(moved)]() mutable { moved.reset(); });
      break;
    }
    case Ending::CancelledBeforeAwait:
    case Ending::DefaultConstructed: break;
    }

    QVERIFY2(waitForFuture(outer, 5000), "the awaiting coroutine never resumed");
    QCOMPARE(outer.result(), expected);
    QVERIFY(inner.isFinished());
    QCOMPARE(endingOf(inner), expected);
  }

  void awaitInConditionIsFound_data()
  {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("found");
    QTest::newRow("if") << "if (!co_await f())\n  g();" << true;
    QTest::newRow("while") << "while (co_await more()) {}" << true;
    QTest::newRow("switch") << "switch (co_await kind()) {}" << true;
    QTest::newRow("and") << "ok = ready && co_await f();" << true;
    QTest::newRow("or") << "ok = done || co_await f();" << true;
    QTest::newRow("ternary") << "x = c ? co_await a() : 0;" << true;
    QTest::newRow("nested in a call") << "if (check(co_await f(), 1)) {}" << true;
    QTest::newRow("into a variable") << "const bool ok = co_await f();\nif (!ok) g();" << false;
    QTest::newRow("body of an if") << "if (a && b)\n  co_await f();" << false;
    QTest::newRow("body of a for") << "for (const auto &c : list)\n  co_await run(c);" << false;
    QTest::newRow("after a statement with &&") << "x = a && b;\nco_await f();" << false;
    QTest::newRow("in a comment") << "// if (co_await f())\nco_await g();" << false;
    QTest::newRow("in a string") << "log(\"if (co_await f())\");" << false;
  }
  void awaitInConditionIsFound()
  {
    QFETCH(QString, code);
    QFETCH(bool, found);
    QCOMPARE(!awaitsInConditions(code).isEmpty(), found);
  }

  void noAwaitInAConditionInTheProgram()
  {
    // g++ 12 miscompiles a co_await inside a condition (see core/async.h):
    // the program's sources must have none.
    const QString sourceDir = qEnvironmentVariable("QZ_SOURCE_DIR");
    if (sourceDir.isEmpty())
      QSKIP("QZ_SOURCE_DIR is not set (ctest sets it)");
    QStringList offenders;
    int files = 0;
    for (QDirIterator it(sourceDir + "/lib", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
      QFile file(it.next());
      QVERIFY(file.open(QIODevice::ReadOnly));
      ++files;
      for (int line : awaitsInConditions(QString::fromUtf8(file.readAll())))
        offenders << QDir(sourceDir).relativeFilePath(file.fileName()) + ":" + QString::number(line);
    }
    // A wrong folder would yield no offenders and pass unnoticed; this makes it fail.
    QVERIFY(files > 0);
    QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(", ")));
  }

  void cancelledVoidFutureThrowsAtAwait()
  {
    QStringList log;
    QFuture<void> done;
    {
      QPromise<void> promise;
      promise.start();
      done = awaitVoid(promise.future(), &log);
    } // destroyed unfinished
    QVERIFY2(waitForFuture(done, 5000), "the awaiting coroutine never resumed");
    QCOMPARE(log, QStringList{"cancelled"});
    QStringList logOfDefault;
    QFuture<void> defaultDone = awaitVoid(QFuture<void>(), &logOfDefault);
    // Checked without running the event loop: awaiting a default-constructed future throws at once
    // instead of suspending.
    QVERIFY(defaultDone.isFinished());
    QCOMPARE(logOfDefault, QStringList{"cancelled"});
  }
};

QZ_TEST_MAIN(AsyncTest)
#include "tst_async.moc"
