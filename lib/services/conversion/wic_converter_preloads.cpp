// Conversions no longer wanted, and conversions that become wanted by the
// picture on screen: preloads and thumbnails withdrawn (taken back while
// waiting, their processes stopped while running), and a conversion moved
// up to the current picture's class or down from it when the picture
// on screen changes. Interface thread only, like the rest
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
  for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it)
    if (!keepPaths.contains(it->source) && (preloads ? it->preload : it->thumbnail))
      keys.append(it.key());
  for (const QString &key : std::as_const(keys)) {
    Wanted &wanted = m_wanted[key];
    (preloads ? wanted.preload : wanted.thumbnail) = false;
    if (wanted.current)
      continue; // the picture on screen waits for it
    if (wanted.preload || wanted.thumbnail) {
      // Still wanted by the other kind (a neighbour that is also in the
      // strip): it goes on, a preload no longer as one.
      if (preloads && m_running.value(key) == ConversionPriority::Preload)
        reclassifyRuns(key, ConversionPriority::Thumbnail);
      continue;
    }
    withdrawConversion(key);
  }
}

void WicConverter::withdrawConversion(const QString &key)
{
  m_wanted.take(key).token.withdraw(); // its later steps end at once
  m_conversions.remove(key);           // not a failure to remember
  m_running.remove(key);
  // Waiting: taken back; running: the process killed, what it wrote
  // removed. Either way its callers are answered now.
  if (const WorkerRequestPtr request = m_workerByKey.value(key))
    m_conversionRuns.withdraw(request->job);
  if (const auto run = m_heifJobs.constFind(key); run != m_heifJobs.cend())
    m_conversionRuns.withdraw(*run);
}

void WicConverter::reclassifyRuns(const QString &key, ConversionPriority priority)
{
  const auto running = m_running.find(key);
  if (running == m_running.end())
    return; // finished already
  *running = priority;
  const JobClass jobClass = jobClassOf(key);
  if (const auto run = m_heifJobs.constFind(key); run != m_heifJobs.cend())
    m_conversionRuns.reclassify(*run, jobClass);
  if (const WorkerRequestPtr request = m_workerByKey.value(key))
    m_conversionRuns.reclassify(request->job, jobClass);
}

void WicConverter::makeCurrent(const QString &key)
{
  reclassifyRuns(key, ConversionPriority::Current);
  if (m_workerByKey.contains(key))
    displaceForCurrent();
}

void WicConverter::setPictureOnScreen(const QString &path)
{
  // Facts still being read: those askers convert as preloads, if at all.
  for (auto read = m_keyReads.begin(); read != m_keyReads.end(); ++read) {
    if (read.key() == path)
      continue;
    for (KeyAsker &asker : read->askers)
      if (asker.priority == ConversionPriority::Current)
        asker.priority = ConversionPriority::Preload;
  }
  // Conversions under way.
  for (auto it = m_wanted.begin(); it != m_wanted.end(); ++it) {
    if (!it->current || it->source == path)
      continue;
    it->current = false;
    it->preload = true;
    reclassifyRuns(it.key(), ConversionPriority::Preload);
  }
}

void WicConverter::endRun(const QString &key, const CancelToken &token)
{
  if (token.isWithdrawn())
    return; // forgotten when it was withdrawn: a new conversion of its key may run
  m_running.remove(key);
  m_wanted.remove(key);
}
