#pragma once
// One asynchronous answer handed to any number of callers.
//
// A QFuture (Qt 6.4) keeps a single continuation: a second .then() or
// co_await on the same unfinished future silently replaces the first, whose
// caller then waits forever. SharedFuture attaches the only continuation to
// its source and gives each caller a future of its own that finishes with the
// source's result or exception. Once the source has finished, callers get the
// source itself (continuations on a finished future run at once).
// Single-threaded: use it on the thread that finishes the source.

#include <QFuture>
#include <QList>
#include <QPromise>

#include <exception>
#include <memory>
#include <utility>

template <typename T>
class SharedFuture
{
public:
  explicit SharedFuture(QFuture<T> source) : m_state(std::make_shared<State>())
  {
    m_state->source = source;
    if (!source.isFinished()) {
      source.then([state = m_state](QFuture<T> finished) { fanOut(*state, finished); });
    }
  }

  /// A future for one caller.
  QFuture<T> get() const
  {
    if (m_state->source.isFinished())
      return m_state->source;
    auto waiter = std::make_shared<QPromise<T>>();
    waiter->start();
    m_state->waiters.append(waiter);
    return waiter->future();
  }

private:
  struct State
  {
    QFuture<T> source;
    QList<std::shared_ptr<QPromise<T>>> waiters;
  };

  static void fanOut(State &state, QFuture<T> finished)
  {
    const auto waiters = std::exchange(state.waiters, {});
    for (const auto &waiter : waiters) {
      try {
        waiter->addResult(finished.result());
      } catch (...) {
        waiter->setException(std::current_exception());
      }
      waiter->finish();
    }
  }

  std::shared_ptr<State> m_state;
};
