#pragma once
// Coroutines over QFuture, so that asynchronous sequences read top to bottom.
//
//   QFuture<bool> deleteFile(QString path) {
//     const int code = co_await runProcess(...);   // suspends, does not block
//     co_return code == 0;
//   }
//
// Policy: a coroutine declared to return QFuture<T> starts at once and runs
// on the calling thread until its first co_await of an unfinished future;
// it then resumes on the interface thread (the application's thread) when
// that future finishes. A failed future rethrows its exception at the
// co_await; an exception leaving the coroutine fails its own QFuture.
// A cancelled future (cancelled by a caller, or whose QPromise was destroyed
// before finishing, which Qt reports as cancelled and finished) throws
// FutureCancelled at the co_await once it has finished, so the coroutine
// always resumes and its own future always finishes. A default-constructed
// QFuture counts as cancelled. A future cancelled while its producer still
// runs resumes the awaiter when the producer finishes.
// Each co_await watches its future on its own (core/when_finished.h), so
// several coroutines may await the same future. QFuture::then, by contrast,
// keeps one continuation in Qt 6.4: a second one replaces the first (see
// core/shared_future.h).
// Never write co_await inside a condition (`if (co_await f)`): g++ 12
// miscompiles it and a later suspension of the same coroutine resumes a
// finished frame. Await into a variable first, then test it.
// Code after a co_await must check that the objects it touches still exist
// (hold a QPointer, or capture values, never a bare `this` of a short-lived
// object).

#include "core/when_finished.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>

#include <coroutine>
#include <exception>
#include <memory>

/// Thrown at a co_await whose future was cancelled (see above): the awaited
/// work was given up and there is no result to take.
class FutureCancelled : public std::exception
{
public:
  const char *what() const noexcept override { return "the awaited future was cancelled"; }
};

namespace async_detail {

template <typename T>
struct PromiseBase
{
  // Shared so that the returned QFuture stays valid after the frame is gone.
  std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();

  PromiseBase() { promise->start(); }
  QFuture<T> get_return_object() { return promise->future(); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception()
  {
    promise->setException(std::current_exception());
    promise->finish();
  }
};

template <typename T>
struct FuturePromise : PromiseBase<T>
{
  void return_value(T value)
  {
    this->promise->addResult(std::move(value));
    this->promise->finish();
  }
};

template <>
struct FuturePromise<void> : PromiseBase<void>
{
  void return_void() { this->promise->finish(); }
};

} // namespace async_detail

template <typename T, typename... Args>
struct std::coroutine_traits<QFuture<T>, Args...>
{
  using promise_type = async_detail::FuturePromise<T>;
};

/// Awaiting a QFuture<T> yields its result (or rethrows its exception).
template <typename T>
auto operator co_await(QFuture<T> future)
{
  struct Awaiter
  {
    QFuture<T> future;
    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
      // Resumed from the interface thread's event loop once the future has
      // finished (cancelled ones included), never inside this call: the
      // coroutine may be gone by the time a later line here would run.
      whenFinished(future, QCoreApplication::instance(), [handle](const QFuture<T> &) { handle.resume(); });
    }
    T await_resume()
    {
      future.waitForFinished(); // finished already; rethrows a stored exception
      if constexpr (std::is_void_v<T>) {
        if (future.isCanceled())
          throw FutureCancelled();
      } else {
        if (future.isCanceled() && future.resultCount() == 0)
          throw FutureCancelled();
        return future.result();
      }
    }
  };
  return Awaiter{std::move(future)};
}

/// A future that has already finished with a value.
template <typename T>
QFuture<T> readyFuture(T value)
{
  return QtFuture::makeReadyFuture<T>(std::move(value));
}

/// A future that has already finished without a value.
inline QFuture<void> readyFuture() { return QtFuture::makeReadyFuture(); }
