// Conversions no longer wanted, and conversions that become wanted by the
// picture on screen: preloads and thumbnails withdrawn (taken back while
// waiting, their processes stopped while running), and a conversion moved
// up to the current picture's class. Interface thread only, like the rest
// of the service.

#include "services/conversion/wic_converter.h"

void WicConverter::withdrawPreloadsExcept(const QSet<QString> &keepPaths)
{
  withdrawKeyReadsExcept(ConversionPriority::Preload, keepPaths);
  withdrawConversionsExcept(ConversionPriority::Preload, keepPaths);
}

void WicConverter::withdrawThumbnailsExcept(const QSet<QString> &keepPaths)
{
  withdrawKeyReadsExcept(ConversionPriority::Thumbnail, keepPaths);
  withdrawConversionsExcept(ConversionPriority::Thumbnail, keepPaths);
}

void WicConverter::withdrawConversionsExcept(ConversionPriority priority, const QSet<QString> &keepPaths)
{
  const bool preloads = priority == ConversionPriority::Preload;
  QStringList keys;
  for (auto it = m_withdrawables.cbegin(); it != m_withdrawables.cend(); ++it)
    if (!keepPaths.contains(it->source) && (preloads ? it->preload : it->thumbnail))
      keys.append(it.key());
  for (const QString &key : std::as_const(keys)) {
    Withdrawable &withdrawable = m_withdrawables[key];
    (preloads ? withdrawable.preload : withdrawable.thumbnail) = false;
    if (withdrawable.preload || withdrawable.thumbnail) {
      // Still wanted by the other kind (a neighbour that is also in the
      // strip): it goes on, a preload no longer as one.
      if (preloads && m_running.value(key) == ConversionPriority::Preload) {
        m_running.insert(key, ConversionPriority::Thumbnail);
        if (const auto run = m_heifJobs.constFind(key); run != m_heifJobs.cend())
          m_conversionRuns.reclassify(*run, JobClass::Thumbnail);
        if (const WorkerRequestPtr request = m_workerByKey.value(key))
          m_conversionRuns.reclassify(request->job, JobClass::Thumbnail);
      }
      continue;
    }
    m_withdrawables.take(key).token.withdraw(); // its later steps end at once
    m_conversions.remove(key);                  // not a failure to remember
    m_running.remove(key);
    // Waiting: taken back; running: the process killed, what it wrote
    // removed. Either way its callers are answered now.
    if (const WorkerRequestPtr request = m_workerByKey.value(key))
      m_conversionRuns.withdraw(request->job);
    if (const auto run = m_heifJobs.constFind(key); run != m_heifJobs.cend())
      m_conversionRuns.withdraw(*run);
  }
}

void WicConverter::makeCurrent(const QString &key)
{
  const auto running = m_running.find(key);
  if (running == m_running.end())
    return; // finished already
  *running = ConversionPriority::Current;
  if (const auto run = m_heifJobs.constFind(key); run != m_heifJobs.cend())
    m_conversionRuns.reclassify(*run, JobClass::Current);
  if (const WorkerRequestPtr request = m_workerByKey.value(key)) {
    m_conversionRuns.reclassify(request->job, JobClass::Current);
    displaceForCurrent();
  }
}

void WicConverter::endRun(const QString &key, const CancelToken &token)
{
  if (token.isWithdrawn())
    return; // forgotten when it was withdrawn: a new conversion of its key may run
  m_running.remove(key);
  m_withdrawables.remove(key);
}
