#include "core/release_in_background.h"

#include "platform/thread_priority.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

// Below glibc's mmap threshold, as set at start-up, freeing is cheap.
constexpr qsizetype kReleaseAtOnceBelow = 1024 * 1024;
// Pictures are let go of a little later: the picture that replaced them is
// being painted now, and unmapping beside that frame slows it down (the
// unmapping interrupts every core the program runs on and takes the memory
// bus). By then the frame is on screen.
constexpr int kReleaseDelayMs = 50;

// One thread: releases need no parallelism. Its thread stops when idle; the
// pool waits for the last releases when the program ends.
struct ReleasePool : QThreadPool
{
  ReleasePool()
  {
    setMaxThreadCount(1);
    setObjectName(QStringLiteral("picture releases"));
  }

  void startNow(QList<QImage> pictures)
  {
    start([held = std::move(pictures)]() mutable {
      lowerCurrentThreadPriority();
      held.clear();
    });
  }

  // The pictures waiting for the delay, and the application whose timer
  // will release them (none: no timer set, or its application is gone).
  QMutex mutex;
  QList<QImage> waiting;
  QPointer<QCoreApplication> timerOf;
};
Q_GLOBAL_STATIC(ReleasePool, releasePool)

void releaseWaiting()
{
  if (releasePool.isDestroyed())
    return;
  QList<QImage> due;
  {
    const QMutexLocker lock(&releasePool->mutex);
    due = std::exchange(releasePool->waiting, {});
    releasePool->timerOf.clear();
  }
  releasePool->startNow(std::move(due));
}

} // namespace

void releaseInBackground(QList<QImage> pictures)
{
  qsizetype bytes = 0;
  for (const QImage &picture : pictures)
    bytes += picture.sizeInBytes();
  if (bytes < kReleaseAtOnceBelow || releasePool.isDestroyed())
    return;
  // Off the interface thread (or without one): nothing to keep clear.
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    releasePool->startNow(std::move(pictures));
    return;
  }
  const QMutexLocker lock(&releasePool->mutex);
  releasePool->waiting += std::move(pictures);
  if (releasePool->timerOf != app) {
    releasePool->timerOf = app;
    QTimer::singleShot(kReleaseDelayMs, Qt::CoarseTimer, app, &releaseWaiting);
  }
}

void waitForBackgroundReleases()
{
  if (releasePool.isDestroyed())
    return;
  releaseWaiting();
  releasePool->waitForDone();
}
