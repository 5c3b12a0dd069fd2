#include "services/decode/image_loader.h"

#include "platform/thread_priority.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

using Waiter = std::shared_ptr<QPromise<DecodedImage>>;

int poolPriority(DecodePriority priority)
{
  switch (priority) {
  case DecodePriority::Current: return 2;
  case DecodePriority::Neighbour: return 1;
  case DecodePriority::Thumbnail: return 0;
  }
  return 0;
}

DecodedImage withdrawnAnswer()
{
  DecodedImage answer;
  answer.withdrawn = true;
  return answer;
}

// Called last by each method: finishing a future may resume a coroutine at
// once, which may call the loader again.
void answer(const QList<Waiter> &waiters, const DecodedImage &decoded)
{
  for (const Waiter &waiter : waiters) {
    waiter->addResult(decoded);
    waiter->finish();
  }
}

} // namespace

ImageLoader::ImageLoader(QObject *parent)
    : ImageLoader(&decodeImageFile, std::max(2, QThread::idealThreadCount()) + 1, parent)
{
}

ImageLoader::ImageLoader(DecodeFunction decode, int threadCount, QObject *parent)
    : QObject(parent), m_decode(std::move(decode))
{
  m_fullSize.budget = kDefaultFullSizeBudget;
  m_thumbnails.budget = kDefaultThumbnailBudget;
  m_pool.setMaxThreadCount(std::max(1, threadCount));
  // Thumbnails use every thread but one; pictures (the current one and its
  // neighbours) as many as there are cores, so a pool of one thread more than
  // cores never runs three picture decodes on two cores when a key is held.
  m_thumbnailThreads = std::max(1, m_pool.maxThreadCount() - 1);
  m_thumbnailPool.setMaxThreadCount(m_thumbnailThreads);
  m_pictureThreads = std::max(1, std::min(m_pool.maxThreadCount(), QThread::idealThreadCount()));
  m_frameWait.setSingleShot(true);
  m_frameWait.setInterval(kFrameWaitMs);
  connect(&m_frameWait, &QTimer::timeout, this, &ImageLoader::currentPictureShown);
}

ImageLoader::~ImageLoader()
{
  for (QThreadPool *pool : {&m_pool, &m_thumbnailPool}) {
    pool->clear();       // queued decodes never start
    pool->waitForDone(); // running ones are bounded: regular files, declared size checked
  }
  // Their results, queued to this object, die with it: answer every waiter.
  QList<Waiter> waiting;
  for (auto &[id, flight] : std::exchange(m_flights, {}))
    waiting += flight.waiters;
  answer(waiting, withdrawnAnswer());
  for (auto &[waiters, decoded] : std::exchange(m_answerAfterFrame, {}))
    answer(waiters, decoded);
}

QFuture<DecodedImage> ImageLoader::load(const QString &path, DecodeSize size, DecodePriority priority)
{
  const QFileInfo info(path);
  // Missing files, folders and special files fail at once.
  if (!info.isFile()) {
    DecodedImage unread;
    unread.fileFailure = info.exists() ? FileFailure::NotRegular : FileFailure::Missing;
    return QtFuture::makeReadyFuture(unread);
  }
  const Key key{path, info.size(), info.lastModified().toMSecsSinceEpoch(), size};

  Cache &cache = cacheOf(size.kind());
  if (const auto hit = cache.index.constFind(key); hit != cache.index.cend()) {
    cache.recent.splice(cache.recent.begin(), cache.recent, hit.value());
    return QtFuture::makeReadyFuture(hit.value()->decoded);
  }

  auto waiter = std::make_shared<QPromise<DecodedImage>>();
  waiter->start();
  const int rank = poolPriority(priority);
  if (const auto joined = m_shared.constFind(key); joined != m_shared.cend()) {
    Flight &flight = m_flights.at(joined.value());
    flight.waiters.append(waiter);
    // A more urgent caller moves a queued decode up the queue.
    if (rank > flight.priority && (flight.held || poolOf(flight).tryTake(flight.job.get()))) {
      if (flight.held)
        m_held.removeOne(joined.value());
      flight.held = false;
      releaseSlot(flight);
      flight.priority = rank;
      dispatch(joined.value(), flight);
      startHeld();
    }
    return waiter->future();
  }

  const quint64 id = m_nextId++;
  Flight &flight = m_flights[id];
  flight.key = key;
  flight.priority = rank;
  flight.waiters.append(waiter);
  const bool background = priority == DecodePriority::Thumbnail; // its pool's threads are the strip's
  flight.job.reset(QRunnable::create([this, id, decode = m_decode, path, size, background] {
    if (background)
      lowerCurrentThreadPriority(); // the interface and the screen go first
    DecodedImage decoded;
    try {
      decoded = decode(path, size);
    } catch (...) {
      decoded = {}; // a decode that throws is a failure
    }
    // This object outlives every running job (its destructor waits for them);
    // nothing of the job is touched after this call.
    arrived(id, std::move(decoded));
  }));
  flight.job->setAutoDelete(false);
  m_shared.insert(key, id);
  dispatch(id, flight);
  return waiter->future();
}

void ImageLoader::arrived(quint64 id, DecodedImage decoded)
{
  bool first = false;
  {
    const QMutexLocker lock(&m_arrivedMutex);
    first = m_arrived.empty();
    m_arrived.emplace_back(id, std::move(decoded));
  }
  // One call on the interface thread takes every result that arrived while
  // it was busy (painting the previous ones): a strip filling up costs a
  // few frames, not one frame per thumbnail.
  if (first)
    QMetaObject::invokeMethod(this, &ImageLoader::deliverArrived, Qt::QueuedConnection);
}

void ImageLoader::deliverArrived()
{
  std::vector<std::pair<quint64, DecodedImage>> batch;
  {
    const QMutexLocker lock(&m_arrivedMutex);
    batch.swap(m_arrived);
  }
  for (auto &[id, decoded] : batch)
    finish(id, decoded);
}

bool ImageLoader::currentInFlight() const
{
  const int current = poolPriority(DecodePriority::Current);
  // A withdrawn decode still running is wanted by nobody: it holds nothing back.
  return std::any_of(m_flights.cbegin(), m_flights.cend(), [current](const auto &entry) {
    return entry.second.priority == current && !entry.second.waiters.isEmpty();
  });
}

bool ImageLoader::isThumbnail(const Flight &flight)
{
  return flight.priority == poolPriority(DecodePriority::Thumbnail);
}

bool ImageLoader::canStart(const Flight &flight) const
{
  // Thumbnails wait while the picture on screen is being decoded: on a
  // machine of few cores they would share them with it. Otherwise they queue
  // in their own pool, in request order, and follow each other without a
  // trip through the interface thread.
  const bool current = flight.priority == poolPriority(DecodePriority::Current);
  if (isThumbnail(flight) && currentInFlight())
    return false;
  // While the view paints the current picture, the interface thread keeps a
  // core: the work ahead (neighbours, thumbnails) takes the others only, and
  // the thumbnails' pictures are handed over after that frame (see finish).
  if (!current && m_awaitingFrame &&
      m_thumbnailsInPool + m_picturesInPool - m_currentsInPool >= m_pictureThreads - 1)
    return false;
  if (isThumbnail(flight))
    return true;
  // Only as many pictures as threads go to their pool: the order of the
  // others is kept here, where a more urgent request can still overtake them.
  if (m_picturesInPool >= m_pool.maxThreadCount())
    return false;
  // The current picture does not wait for neighbours decoded ahead (the
  // pool's spare thread takes it), only for earlier current pictures: while
  // a key is held, one may still finish and be shown as the newest starts.
  if (current)
    return m_currentsInPool < m_pictureThreads;
  return m_picturesInPool < m_pictureThreads;
}

void ImageLoader::dispatch(quint64 id, Flight &flight)
{
  if (canStart(flight)) {
    ++(isThumbnail(flight) ? m_thumbnailsInPool : m_picturesInPool);
    if (flight.priority == poolPriority(DecodePriority::Current))
      ++m_currentsInPool;
    flight.inPool = true;
    poolOf(flight).start(flight.job.get(), flight.priority);
    if (flight.priority == poolPriority(DecodePriority::Current))
      holdQueuedThumbnails();
    return;
  }
  // Waits here, the most urgent first, then in request order.
  flight.held = true;
  qsizetype at = 0;
  while (at < m_held.size() && m_flights.at(m_held.at(at)).priority >= flight.priority)
    ++at;
  m_held.insert(at, id);
}

void ImageLoader::holdQueuedThumbnails()
{
  // In request order (ids grow with it), ahead of the thumbnails held already.
  QList<quint64> queued;
  for (const auto &[id, flight] : m_flights)
    if (flight.inPool && isThumbnail(flight))
      queued.append(id);
  std::sort(queued.begin(), queued.end());
  qsizetype at = 0;
  while (at < m_held.size() && !isThumbnail(m_flights.at(m_held.at(at))))
    ++at;
  for (const quint64 id : queued) {
    Flight &flight = m_flights.at(id);
    if (!m_thumbnailPool.tryTake(flight.job.get()))
      continue; // running: a thumbnail decode is short
    releaseSlot(flight);
    flight.held = true;
    m_held.insert(at++, id);
  }
}

void ImageLoader::releaseSlot(Flight &flight)
{
  if (flight.inPool) {
    --(isThumbnail(flight) ? m_thumbnailsInPool : m_picturesInPool);
    if (flight.priority == poolPriority(DecodePriority::Current))
      --m_currentsInPool;
  }
  flight.inPool = false;
}

void ImageLoader::startHeld()
{
  for (qsizetype i = 0; i < m_held.size();) {
    const quint64 id = m_held.at(i);
    Flight &flight = m_flights.at(id);
    if (!canStart(flight)) {
      ++i;
      continue;
    }
    m_held.removeAt(i);
    flight.held = false;
    dispatch(id, flight);
  }
  if (!currentPictureBusy())
    Q_EMIT currentPictureIdle();
}

void ImageLoader::currentPictureShown()
{
  if (!m_awaitingFrame)
    return;
  m_awaitingFrame = false;
  m_frameWait.stop();
  startHeld();
  for (auto &[waiters, decoded] : std::exchange(m_answerAfterFrame, {}))
    answer(waiters, decoded);
}

void ImageLoader::finish(quint64 id, const DecodedImage &decoded)
{
  const auto found = m_flights.find(id);
  if (found == m_flights.end())
    return;
  Flight flight = std::move(found->second);
  m_flights.erase(found);
  ++m_decodeCount;
  releaseSlot(flight);
  if (flight.shared)
    m_shared.remove(flight.key);
  // Stored only when still current and still wanted: a withdrawn decode
  // nobody asked for again is dropped, and so is one outside the keep-set.
  Cache &cache = cacheOf(flight.key.size.kind());
  const bool kept = !cache.keep || cache.keep->contains(flight.key.path);
  if (flight.shared && kept && !flight.waiters.isEmpty() && !decoded.image.isNull())
    cache.insert(flight.key, decoded);
  if (flight.priority == poolPriority(DecodePriority::Current) && !flight.waiters.isEmpty()) {
    m_awaitingFrame = true; // until the view paints it
    m_frameWait.start();
  }
  QList<Waiter> answerNow;
  if (isThumbnail(flight) && m_awaitingFrame)
    m_answerAfterFrame.append({flight.waiters, decoded}); // no thumbnail delays that frame
  else
    answerNow = flight.waiters;
  // Last, with the loader's state whole: starting held work may signal that
  // the current picture is idle, and an answer may resume its caller; both
  // may call the loader again, for this very picture too.
  startHeld();
  answer(answerNow, decoded);
}

QList<ImageLoader::Waiter> ImageLoader::withdraw(quint64 id, bool dropRunning)
{
  Flight &flight = m_flights.at(id);
  // Still queued: taken back, it never runs. Running: it stays joinable
  // until it ends, and its result is dropped unless someone asks again.
  if (flight.held)
    m_held.removeOne(id);
  if (flight.held || poolOf(flight).tryTake(flight.job.get())) {
    releaseSlot(flight);
    QList<Waiter> waiters = std::exchange(flight.waiters, {});
    if (flight.shared)
      m_shared.remove(flight.key);
    m_flights.erase(id);
    return waiters;
  }
  if (!dropRunning)
    return {};
  return std::exchange(flight.waiters, {});
}

void ImageLoader::withdrawUnwanted(DecodeKind kind, const QSet<QString> &keepPaths, bool dropRunning)
{
  QList<quint64> unwanted;
  for (const auto &[id, flight] : m_flights) {
    if (flight.key.size.kind() == kind && !flight.waiters.isEmpty() && !keepPaths.contains(flight.key.path))
      unwanted.append(id);
  }
  QList<Waiter> ended;
  for (const quint64 id : unwanted)
    ended += withdraw(id, dropRunning);
  startHeld(); // in the threads the withdrawn ones left
  answer(ended, withdrawnAnswer());
}

void ImageLoader::withdrawExcept(DecodeKind kind, const QSet<QString> &keepPaths)
{
  withdrawUnwanted(kind, keepPaths, true);
}

void ImageLoader::withdrawQueuedExcept(DecodeKind kind, const QSet<QString> &keepPaths)
{
  withdrawUnwanted(kind, keepPaths, false);
}
