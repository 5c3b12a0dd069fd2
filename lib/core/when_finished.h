#pragma once
// Calls a function on a context object's thread once a future has finished.
//
//   whenFinished(QtConcurrent::run(scale, copy), this, [this](QFuture<QImage> done) { ... });
//
// Use it instead of QFuture::then(context, ...) for a future finished by
// another thread. In Qt 6.4, a future that finishes on another thread while
// the continuation is being attached may run that continuation twice; the
// second run works on a promise the first one consumed and crashes. A
// QFutureWatcher learns of the finish under the future's own lock, so the
// function runs exactly once, whether the future finished before, during or
// after this call. It runs later, from the context thread's event loop, never
// inside this call. A failed future is handed over as it is: the function
// takes the exception with result() or waitForFinished(). Nothing runs once
// the context object is gone.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

template <typename T, typename Function>
void whenFinished(const QFuture<T> &future, QObject *context, Function onFinished)
{
  auto *watcher = new QFutureWatcher<T>;
  if (watcher->thread() != context->thread())
    watcher->moveToThread(context->thread());
  QObject::connect(context, &QObject::destroyed, watcher, &QObject::deleteLater);
  QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                   [watcher, onFinished = std::move(onFinished)]() mutable {
                     watcher->deleteLater();
                     onFinished(watcher->future());
                   });
  watcher->setFuture(future);
}
