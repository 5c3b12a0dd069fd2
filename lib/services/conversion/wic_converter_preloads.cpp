// The turns of preload conversions: a preload converts only while nothing
// else does, a request for the image on screen takes a waiting preload over,
// and preloads no longer wanted leave the queue. Interface thread only, like
// the rest of the service.

#include "services/conversion/wic_converter.h"

#include <QMetaObject>

#include <algorithm>

namespace {

void complete(const std::shared_ptr<QPromise<bool>> &completion, bool value)
{
  completion->addResult(value);
  completion->finish();
}

} // namespace

void WicConverter::withdrawPreloadsExcept(const QSet<QString> &keepPaths)
{
  withdrawKeyReadsExcept(ConversionPriority::Preload, keepPaths);
  QList<Completion> withdrawn;
  for (auto waiting = m_waitingPreloads.begin(); waiting != m_waitingPreloads.end();) {
    if (keepPaths.contains(waiting->source)) {
      ++waiting;
      continue;
    }
    m_conversions.remove(waiting->key); // not a failure to remember
    withdrawn.append(waiting->turn);
    waiting = m_waitingPreloads.erase(waiting);
  }
  // Last: each answer may resume a caller, which may call us again.
  for (const Completion &turn : withdrawn)
    complete(turn, false);
}

void WicConverter::withdrawThumbnailsExcept(const QSet<QString> &keepPaths)
{
  withdrawKeyReadsExcept(ConversionPriority::Thumbnail, keepPaths);
  QStringList keys;
  for (auto it = m_withdrawables.cbegin(); it != m_withdrawables.cend(); ++it)
    if (!keepPaths.contains(it->source))
      keys.append(it.key());
  QList<RunCompletion> unsent;
  for (const QString &key : std::as_const(keys)) {
    m_withdrawables.take(key).token.withdraw(); // its later steps end at once
    m_conversions.remove(key);                  // not a failure to remember
    m_running.remove(key);
    for (auto request = m_queue.begin(); request != m_queue.end();) {
      if (request->key == key) {
        unsent.append(request->done);
        request = m_queue.erase(request);
      } else {
        ++request;
      }
    }
    // Waiting: taken back; running: killed, its scratch folder removed.
    if (const auto run = m_heifJobs.constFind(key); run != m_heifJobs.cend())
      m_heifRuns.withdraw(*run);
  }
  for (const RunCompletion &done : std::as_const(unsent))
    finishRun(done, RunResult::Withdrawn);
  if (!keys.isEmpty())
    QMetaObject::invokeMethod(this, &WicConverter::releasePreload, Qt::QueuedConnection);
}

QFuture<bool> WicConverter::preloadTurn(const QString &source, const QString &key)
{
  auto turn = std::make_shared<QPromise<bool>>();
  turn->start();
  m_waitingPreloads.push_back({source, key, turn});
  releasePreload();
  return turn->future();
}

void WicConverter::makeCurrent(const QString &key)
{
  if (const auto running = m_running.find(key); running != m_running.end()) {
    *running = ConversionPriority::Current; // goes first in the worker's queue
    if (const auto run = m_heifJobs.constFind(key); run != m_heifJobs.cend())
      m_heifRuns.reclassify(*run, JobClass::Current); // and in heif-dec's
    return;
  }
  const auto waiting = std::find_if(m_waitingPreloads.begin(), m_waitingPreloads.end(),
                                    [&](const WaitingPreload &preload) { return preload.key == key; });
  if (waiting == m_waitingPreloads.end())
    return; // finished already
  const Completion turn = waiting->turn;
  m_waitingPreloads.erase(waiting);
  m_running.insert(key, ConversionPriority::Current);
  complete(turn, true);
}

// A preload's turn comes when nothing but thumbnails converts (they go
// after it in the queues of heif-dec and the worker).
void WicConverter::releasePreload()
{
  if (m_waitingPreloads.empty())
    return;
  for (const ConversionPriority running : std::as_const(m_running))
    if (running != ConversionPriority::Thumbnail)
      return;
  const WaitingPreload next = std::move(m_waitingPreloads.front());
  m_waitingPreloads.pop_front();
  m_running.insert(next.key, ConversionPriority::Preload);
  complete(next.turn, true);
}

void WicConverter::endRun(const QString &key, const CancelToken &token)
{
  if (!token.isWithdrawn()) {
    m_running.remove(key);
    m_withdrawables.remove(key);
  }
  // From the event loop: the conversion that ended is still unwinding.
  QMetaObject::invokeMethod(this, &WicConverter::releasePreload, Qt::QueuedConnection);
}
