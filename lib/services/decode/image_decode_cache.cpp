#include "services/decode/image_decode_cache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cmath>

DecodedImage decodeImageFile(const QString &path, int decodeWidth)
{
  QImageReader reader(path);
  // A file rewritten by a rotation may hold JPEG data under a .webp name:
  // trust the content, not the extension.
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);

  // The header size is the stored frame; a quarter-turn orientation swaps it.
  QSize shown = reader.size();
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  if (turned)
    shown.transpose();

  const bool scaleInDecoder = decodeWidth > 0 && shown.isValid() && shown.width() > decodeWidth;
  if (scaleInDecoder) {
    const int height = std::max(1, int(std::lround(double(shown.height()) * decodeWidth / shown.width())));
    QSize target(decodeWidth, height);
    if (turned)
      target.transpose(); // the reader scales the frame before turning it
    reader.setScaledSize(target);
  }

  QImage image;
  if (!reader.read(&image) || image.isNull())
    return {};

  DecodedImage decoded;
  decoded.fullSize = scaleInDecoder ? shown : image.size();
  // Formats that do not report their size up front are scaled after decoding.
  if (decodeWidth > 0 && image.width() > decodeWidth)
    image = image.scaledToWidth(decodeWidth, Qt::SmoothTransformation);
  decoded.image = std::move(image);
  return decoded;
}

ImageDecodeCache &ImageDecodeCache::instance()
{
  static ImageDecodeCache cache;
  return cache;
}

ImageDecodeCache::ImageDecodeCache()
{
  // Qt's default (256 MB) refuses many real photographs; stay bounded so a
  // hostile header fails cleanly instead of exhausting memory.
  if (QImageReader::allocationLimit() < kAllocationLimitMb)
    QImageReader::setAllocationLimit(kAllocationLimitMb);
  m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
  // Results are delivered through the application object: decodes still
  // running when the event loop ends finish while it exists, not during
  // static destruction.
  if (QCoreApplication *app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { m_pool.waitForDone(); });
}

ImageDecodeCache::~ImageDecodeCache()
{
  m_pool.waitForDone();
}

QFuture<DecodedImage> ImageDecodeCache::decode(const QString &displayPath, int decodeWidth)
{
  const QFileInfo info(displayPath);
  // Missing files, folders and special files (a FIFO would block a decoder
  // thread forever) fail at once.
  if (!info.isFile())
    return QtFuture::makeReadyFuture(DecodedImage{});
  const Key key{displayPath, info.size(), info.lastModified().toMSecsSinceEpoch(), std::max(0, decodeWidth)};

  QMutexLocker lock(&m_mutex);
  if (const auto hit = m_index.constFind(key); hit != m_index.cend()) {
    m_recent.splice(m_recent.begin(), m_recent, hit.value());
    return QtFuture::makeReadyFuture(hit.value()->decoded);
  }
  if (const auto running = m_inFlight.constFind(key); running != m_inFlight.cend())
    return addWaiter(*running.value());

  ++m_decodeCount;
  auto flight = std::make_shared<InFlight>();
  QFuture<DecodedImage> future = addWaiter(*flight);
  m_inFlight.insert(key, flight);
  const quint64 generation = m_generation;
  m_pool.start([this, key, generation, flight] {
    finish(key, generation, flight, decodeImageFile(key.path, key.decodeWidth));
  });
  return future;
}

QFuture<DecodedImage> ImageDecodeCache::addWaiter(InFlight &flight)
{
  auto promise = std::make_shared<QPromise<DecodedImage>>();
  promise->start();
  flight.waiters.append(promise);
  return promise->future();
}

void ImageDecodeCache::finish(const Key &key, quint64 generation, const std::shared_ptr<InFlight> &flight,
                              const DecodedImage &decoded)
{
  QList<std::shared_ptr<QPromise<DecodedImage>>> waiters;
  {
    QMutexLocker lock(&m_mutex);
    waiters = std::move(flight->waiters); // nobody joins this decode any more
    flight->waiters.clear();
    // After clear() the file may have changed: answer the waiters, keep nothing.
    if (generation == m_generation) {
      m_inFlight.remove(key);
      if (!decoded.image.isNull() && !m_index.contains(key)) {
        const qint64 bytes = decoded.image.sizeInBytes();
        m_recent.push_front(Entry{key, decoded, bytes});
        m_index.insert(key, m_recent.begin());
        m_bytes += bytes;
        evictLocked();
      }
    }
  }
  for (const auto &waiter : waiters) {
    waiter->addResult(decoded);
    waiter->finish();
  }
}

void ImageDecodeCache::evictLocked()
{
  while (m_bytes > m_budget && m_recent.size() > 1) {
    const Entry &oldest = m_recent.back();
    m_bytes -= oldest.bytes;
    m_index.remove(oldest.key);
    m_recent.pop_back();
  }
}

void ImageDecodeCache::clear()
{
  QMutexLocker lock(&m_mutex);
  m_recent.clear();
  m_index.clear();
  m_inFlight.clear();
  m_bytes = 0;
  ++m_generation;
}

void ImageDecodeCache::trimTo(const QSet<QString> &keepPaths)
{
  QMutexLocker lock(&m_mutex);
  for (auto it = m_recent.begin(); it != m_recent.end();) {
    if (keepPaths.contains(it->key.path)) {
      ++it;
      continue;
    }
    m_bytes -= it->bytes;
    m_index.remove(it->key);
    it = m_recent.erase(it);
  }
}

void ImageDecodeCache::setByteBudget(qint64 bytes)
{
  QMutexLocker lock(&m_mutex);
  m_budget = std::max<qint64>(0, bytes);
  evictLocked();
}

qint64 ImageDecodeCache::cachedBytes() const
{
  QMutexLocker lock(&m_mutex);
  return m_bytes;
}
