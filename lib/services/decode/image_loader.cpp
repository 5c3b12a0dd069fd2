#include "services/decode/image_loader.h"

#include "platform/thread_priority.h"
#include "services/decode/decode_memory_budget.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

using Waiter = std::shared_ptr<QPromise<DecodedImage>>;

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
    : ImageLoader(WithdrawableDecodeFunction(&decodeImageFileUntil), QThread::idealThreadCount() + 1, parent)
{
}

ImageLoader::ImageLoader(DecodeFunction decode, int threadCount, QObject *parent)
    : ImageLoader(
          WithdrawableDecodeFunction([decode = std::move(decode)](const QString &path, DecodeSize size,
                                                                  const CancelToken &) { return decode(path, size); }),
          threadCount, parent)
{
}

namespace {

// Pictures on as many cores as the threads asked (at most the machine's),
// thumbnails on one thread fewer (at least one).
SchedulingLimits loaderLimits(int threadCount)
{
  threadCount = std::max(1, threadCount);
  SchedulingLimits limits =
      SchedulingLimits::forPictureDecodes(std::min(threadCount, std::max(1, QThread::idealThreadCount())));
  limits.perClass[rankOf(JobClass::Thumbnail)] = std::max(1, threadCount - 1);
  limits.background = limits.perClass[rankOf(JobClass::Thumbnail)];
  return limits;
}

} // namespace

ImageLoader::ImageLoader(WithdrawableDecodeFunction decode, int threadCount, QObject *parent)
    : QObject(parent), m_decode(std::move(decode)), m_scheduler(loaderLimits(threadCount))
{
  m_seen.start();
  m_fullSize.budget = kDefaultFullSizeBudget;
  m_thumbnails.budget = kDefaultThumbnailBudget;
  const int cores = m_scheduler.limits().cores;
  // The scheduler never starts more than its limits; a thread more, for a
  // stopped decode still ending its last read while its successor starts.
  m_pool.setMaxThreadCount(cores + 2);
  m_thumbnailPool.setMaxThreadCount(m_scheduler.limits().background + 1);
  m_checks.setMaxThreadCount(2);
  m_frameWait.setSingleShot(true);
  m_frameWait.setInterval(kFrameWaitMs);
  connect(&m_frameWait, &QTimer::timeout, this, &ImageLoader::currentPictureShown);
}

ImageLoader::~ImageLoader()
{
  m_closing = true; // whatever the scheduler starts from here on never runs
  for (auto &[id, flight] : m_flights)
    if (flight.stage != Flight::Stage::Checking)
      m_scheduler.withdraw(flight.job); // queued: taken back; running: told to stop
  for (QThreadPool *pool : {&m_checks, &m_pool, &m_thumbnailPool}) {
    pool->clear();
    pool->waitForDone(); // running decodes stop at their next read
  }
  // Their results, queued to this object, die with it: answer every waiter.
  QList<Waiter> waiting;
  for (auto &[id, flight] : std::exchange(m_flights, {}))
    waiting += flight.waiters;
  answer(waiting, withdrawnAnswer());
  for (auto &[waiters, decoded] : std::exchange(m_answerAfterFrame, {}))
    answer(waiters, decoded);
}

ImageLoader::Looked ImageLoader::lookAt(const QString &path)
{
  const QFileInfo info(path);
  Looked looked;
  // Missing files, folders and special files are answered without a decode.
  if (!info.isFile())
    looked.failure = info.exists() ? FileFailure::NotRegular : FileFailure::Missing;
  else
    looked.version = Version{info.size(), info.lastModified().toMSecsSinceEpoch()};
  return looked;
}

QFuture<DecodedImage> ImageLoader::load(const QString &path, DecodeSize size, JobClass jobClass)
{
  const Key key{path, size};
  Cache &cache = cacheOf(size.kind());
  const auto hit = cache.index.constFind(key);
  // Seen unchanged a moment ago (decoded, or checked): answered at once.
  if (hit != cache.index.cend() && m_seen.elapsed() - hit.value()->seenAtMs <= kTrustedForMs &&
      !m_shared.contains(key)) {
    cache.recent.splice(cache.recent.begin(), cache.recent, hit.value());
    return QtFuture::makeReadyFuture(hit.value()->decoded);
  }
  auto waiter = std::make_shared<QPromise<DecodedImage>>();
  waiter->start();
  if (const auto joined = m_shared.constFind(key); joined != m_shared.cend()) {
    Flight &flight = m_flights.at(joined.value());
    flight.waiters.append(waiter);
    // A more urgent caller moves the request up.
    if (rankOf(jobClass) < rankOf(flight.jobClass)) {
      flight.jobClass = jobClass;
      if (flight.stage != Flight::Stage::Checking)
        m_scheduler.reclassify(flight.job, jobClass);
    }
    return waiter->future();
  }

  const quint64 id = m_nextId++;
  Flight &flight = m_flights[id];
  flight.key = key;
  flight.jobClass = jobClass;
  flight.waiters.append(waiter);
  m_shared.insert(key, id);
  if (hit != cache.index.cend()) {
    flight.stage = Flight::Stage::Checking;
    flight.cachedVersion = hit.value()->version;
    check(id);
  } else {
    submit(id);
  }
  return waiter->future();
}

void ImageLoader::check(quint64 id)
{
  m_checks.start([this, id, path = m_flights.at(id).key.path] {
    Arrival arrival;
    arrival.id = id;
    arrival.checked = true;
    arrival.looked = lookAt(path);
    arrived(std::move(arrival));
  });
}

void ImageLoader::submit(quint64 id)
{
  Flight &flight = m_flights.at(id);
  flight.stage = Flight::Stage::Queued;
  JobScheduler::Job job(flight.jobClass);
  job.start = [this, id](const CancelToken &token) { startDecode(id, token); };
  job.stop = [] { decodeMemoryBudget().wakeWaiters(); }; // a decode waiting for room looks at its token
  // May start it at once; the id is known only after, and nothing needs it before.
  const JobScheduler::JobId job_id = m_scheduler.submit(std::move(job));
  m_flights.at(id).job = job_id;
}

void ImageLoader::startDecode(quint64 id, const CancelToken &token)
{
  Flight &flight = m_flights.at(id);
  flight.stage = Flight::Stage::Running;
  flight.slotHeld = true;
  flight.startOrder = ++m_startOrder;
  if (m_closing)
    return; // answered by the destructor
  const bool background = flight.jobClass == JobClass::Thumbnail; // its pool's threads are the strip's
  QThreadPool &pool = background ? m_thumbnailPool : m_pool;
  pool.start([this, id, decode = m_decode, path = flight.key.path, size = flight.key.size, background, token] {
    if (background)
      lowerCurrentThreadPriority(); // the interface and the screen go first
    Arrival arrival;
    arrival.id = id;
    // The file's version, read here rather than on the interface thread.
    arrival.looked = lookAt(path);
    if (arrival.looked.version) {
      try {
        arrival.decoded = decode(path, size, token);
      } catch (...) {
        arrival.decoded = {}; // a decode that throws is a failure
      }
    } else {
      arrival.decoded.fileFailure = arrival.looked.failure;
    }
    // This object outlives every running job (its destructor waits for them);
    // nothing of the job is touched after this call.
    arrived(std::move(arrival));
  });
}

void ImageLoader::arrived(Arrival arrival)
{
  bool first = false;
  {
    const QMutexLocker lock(&m_arrivedMutex);
    first = m_arrived.empty();
    m_arrived.push_back(std::move(arrival));
  }
  // One call on the interface thread takes every result that arrived while
  // it was busy (painting the previous ones): a strip filling up costs a
  // few frames, not one frame per thumbnail.
  if (first)
    QMetaObject::invokeMethod(this, &ImageLoader::deliverArrived, Qt::QueuedConnection);
}

void ImageLoader::deliverArrived()
{
  std::vector<Arrival> batch;
  {
    const QMutexLocker lock(&m_arrivedMutex);
    batch.swap(m_arrived);
  }
  for (const Arrival &arrival : batch) {
    if (arrival.checked)
      checked(arrival.id, arrival.looked);
    else
      finish(arrival.id, arrival);
  }
}

void ImageLoader::checked(quint64 id, const Looked &looked)
{
  const auto found = m_flights.find(id);
  if (found == m_flights.end() || found->second.stage != Flight::Stage::Checking)
    return; // withdrawn meanwhile
  Flight &flight = found->second;
  Cache &cache = cacheOf(flight.key.size.kind());
  const auto hit = cache.index.constFind(flight.key);
  const bool same = hit != cache.index.cend() && looked.version && hit.value()->version == *looked.version;
  if (!same && hit != cache.index.cend())
    cache.erase(hit.value()); // the file changed since: that picture is never answered again
  if (!same && looked.version && flight.shared) {
    submit(id); // read again
    return;
  }
  DecodedImage decoded;
  if (same) {
    cache.recent.splice(cache.recent.begin(), cache.recent, hit.value());
    hit.value()->seenAtMs = m_seen.elapsed();
    decoded = hit.value()->decoded;
  } else if (!looked.version) {
    decoded.fileFailure = looked.failure;
  } else {
    submit(id); // cleared meanwhile: read again, for these callers only
    return;
  }
  const QList<Waiter> waiters = std::exchange(flight.waiters, {});
  if (flight.shared && m_shared.value(flight.key) == id)
    m_shared.remove(flight.key);
  m_flights.erase(found);
  tellIfIdle();
  answer(waiters, decoded);
}

bool ImageLoader::currentInFlight() const
{
  // A withdrawn decode still running is wanted by nobody: it holds nothing back.
  return std::any_of(m_flights.cbegin(), m_flights.cend(), [](const auto &entry) {
    return entry.second.jobClass == JobClass::Current && !entry.second.waiters.isEmpty();
  });
}

void ImageLoader::tellIfIdle()
{
  if (!currentPictureBusy())
    Q_EMIT currentPictureIdle();
}

void ImageLoader::currentPictureShown()
{
  if (!m_awaitingFrame)
    return;
  m_awaitingFrame = false;
  m_frameWait.stop();
  m_scheduler.setCoresSetAside(0);
  tellIfIdle();
  for (auto &[waiters, decoded] : std::exchange(m_answerAfterFrame, {}))
    answer(waiters, decoded);
}

void ImageLoader::finish(quint64 id, const Arrival &arrival)
{
  const auto found = m_flights.find(id);
  if (found == m_flights.end())
    return;
  Flight flight = std::move(found->second);
  m_flights.erase(found);
  const DecodedImage &decoded = arrival.decoded;
  if (!decoded.withdrawn)
    ++m_decodeCount;
  if (flight.shared && m_shared.value(flight.key) == id)
    m_shared.remove(flight.key);
  // Stored only when still current and still wanted: a withdrawn decode
  // nobody asked for again is dropped, and so is one outside the keep-set.
  Cache &cache = cacheOf(flight.key.size.kind());
  const bool kept = !cache.keep || cache.keep->contains(flight.key.path);
  if (flight.shared && kept && !flight.waiters.isEmpty() && !decoded.image.isNull() && !decoded.withdrawn &&
      arrival.looked.version)
    cache.insert(flight.key, *arrival.looked.version, m_seen.elapsed(), decoded);
  if (flight.jobClass == JobClass::Current && !flight.waiters.isEmpty() && !decoded.withdrawn) {
    m_awaitingFrame = true; // until the view paints it: the work ahead leaves it a core
    m_scheduler.setCoresSetAside(1);
    m_frameWait.start();
  }
  QList<Waiter> answerNow;
  if (flight.jobClass == JobClass::Thumbnail && m_awaitingFrame)
    m_answerAfterFrame.append({flight.waiters, decoded}); // no thumbnail delays that frame
  else
    answerNow = flight.waiters;
  // Last, with the loader's state whole: the freed slot may start the next
  // decode, telling that the current picture is idle and an answer may
  // resume its caller; both may call the loader again, for this very picture too.
  if (flight.slotHeld)
    m_scheduler.finished(flight.job);
  tellIfIdle();
  answer(answerNow, decoded);
}

void ImageLoader::stop(quint64 id, Flight &flight)
{
  m_scheduler.withdraw(flight.job); // its token: the decode's reads fail from now on
  if (flight.shared && m_shared.value(flight.key) == id)
    m_shared.remove(flight.key);
  flight.shared = false; // never joined nor stored
  // Its core is free at once: the decode ends within a read.
  if (std::exchange(flight.slotHeld, false))
    m_scheduler.finished(flight.job);
}

QList<ImageLoader::Waiter> ImageLoader::withdraw(quint64 id)
{
  Flight &flight = m_flights.at(id);
  QList<Waiter> waiters = std::exchange(flight.waiters, {});
  if (flight.stage == Flight::Stage::Running) {
    stop(id, flight); // stays here until its end arrives
    return waiters;
  }
  if (flight.stage == Flight::Stage::Queued)
    m_scheduler.withdraw(flight.job); // taken back: it never runs
  if (flight.shared && m_shared.value(flight.key) == id)
    m_shared.remove(flight.key);
  m_flights.erase(id);
  return waiters;
}

void ImageLoader::withdrawUnwanted(DecodeKind kind, const QSet<QString> &keepPaths, bool keepFirstRunning)
{
  QList<quint64> unwanted;
  std::optional<quint64> passing; // the running current decode started first
  for (const auto &[id, flight] : m_flights) {
    if (flight.key.size.kind() != kind || flight.waiters.isEmpty() || keepPaths.contains(flight.key.path))
      continue;
    unwanted.append(id);
    if (keepFirstRunning && flight.stage == Flight::Stage::Running && flight.jobClass == JobClass::Current &&
        (!passing || flight.startOrder < m_flights.at(*passing).startOrder))
      passing = id;
  }
  QList<Waiter> ended;
  for (const quint64 id : unwanted)
    if (id != passing)
      ended += withdraw(id);
  tellIfIdle();
  answer(ended, withdrawnAnswer());
}

void ImageLoader::withdrawExcept(DecodeKind kind, const QSet<QString> &keepPaths)
{
  withdrawUnwanted(kind, keepPaths, false);
}

void ImageLoader::withdrawQueuedExcept(DecodeKind kind, const QSet<QString> &keepPaths)
{
  withdrawUnwanted(kind, keepPaths, true);
}
