#include "services/thumbnails/thumbnail_provider.h"

#include "core/when_finished.h"
#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "services/thumbnails/thumbnail_cache.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

DecodedImage withdrawnAnswer()
{
  DecodedImage answer;
  answer.withdrawn = true;
  return answer;
}

// Runs on a pool thread: a 256 px entry scaled to the strip's width.
DecodedImage toStripWidth(const ThumbnailCache::Answer &cached)
{
  if (!cached || cached->image.isNull())
    return {};
  QImage image = cached->image;
  if (image.width() > ThumbnailProvider::kWidth)
    image = image.scaledToWidth(ThumbnailProvider::kWidth, Qt::SmoothTransformation);
  return {image, cached->sourceSize};
}

} // namespace

ThumbnailProvider::ThumbnailProvider(ImageLoader &loader, ThumbnailCache &disk, QObject *parent)
    : QObject(parent), m_loader(loader), m_disk(disk)
{
  connect(&loader, &ImageLoader::currentPictureIdle, this, &ThumbnailProvider::startParked);
}

ThumbnailProvider::~ThumbnailProvider()
{
  QList<Waiter> ended;
  for (const Waiting &waiting : std::exchange(m_reading, {}))
    ended += waiting.waiters;
  for (const Waiting &waiting : std::exchange(m_loading, {}))
    ended += waiting.waiters;
  for (const Pending &pending : std::exchange(m_pending, {}))
    ended += pending.waiters;
  for (const Waiter &waiter : ended) {
    waiter->addResult(withdrawnAnswer());
    waiter->finish();
  }
}

QFuture<DecodedImage> ThumbnailProvider::thumbnail(const QString &path)
{
  // Our own converted PNGs are small thumbnails already (HEIF family) or
  // pictures of ours: never entries of the desktop's shared cache. The
  // loader reads what it needs of them itself.
  if (isConvertedFile(path))
    return m_loader.load(path, DecodeSize::toWidth(kWidth), DecodePriority::Thumbnail);

  auto waiter = std::make_shared<QPromise<DecodedImage>>();
  waiter->start();
  // Requests of one path while its facts are read share that read: on a
  // hung mount each read holds a thread.
  if (auto reading = m_reading.find(path); reading != m_reading.end()) {
    reading->waiters.append(waiter);
    return waiter->future();
  }
  const quint64 id = m_order.ask();
  m_reading.insert(path, Waiting{id, {waiter}});
  whenFinished(m_reader.facts(path), this, [this, path, id](const QFuture<FileFacts> &read) {
    m_order.arrived(id, [this, path, id, facts = read.result()] { factsRead(path, id, facts); });
  });
  return waiter->future();
}

void ThumbnailProvider::factsRead(const QString &path, quint64 id, const FileFacts &facts)
{
  const auto found = m_reading.find(path);
  if (found == m_reading.end() || found->id != id)
    return; // withdrawn meanwhile: already answered
  const QList<Waiter> waiters = std::move(found->waiters);
  m_reading.erase(found);
  if (!facts.isFile) {
    for (const Waiter &waiter : waiters) {
      waiter->addResult(DecodedImage{});
      waiter->finish();
    }
    return;
  }
  if (facts.bytes < m_largeSourceBytes)
    loadSmall(path, waiters);
  else
    fetchLarge(path, Version{facts.bytes, facts.modified ? facts.modified->toMSecsSinceEpoch() : 0}, waiters);
}

void ThumbnailProvider::loadSmall(const QString &path, QList<Waiter> waiters)
{
  // A newer load of the same path takes over the waiters of an older one
  // (the loader shares the decode of one version of a file); the older
  // answer is then dropped.
  const quint64 id = m_nextId++;
  waiters = m_loading.take(path).waiters + waiters;
  m_loading.insert(path, Waiting{id, std::move(waiters)});
  whenFinished(m_loader.load(path, DecodeSize::toWidth(kWidth), DecodePriority::Thumbnail), this,
               [this, path, id](const QFuture<DecodedImage> &loaded) {
                 const auto found = m_loading.find(path);
                 if (found == m_loading.end() || found->id != id)
                   return; // withdrawn or taken over meanwhile
                 const QList<Waiter> answered = std::move(found->waiters);
                 m_loading.erase(found);
                 const DecodedImage decoded = loaded.resultCount() > 0 ? loaded.result() : withdrawnAnswer();
                 for (const Waiter &waiter : answered) {
                   waiter->addResult(decoded);
                   waiter->finish();
                 }
               });
}

void ThumbnailProvider::fetchLarge(const QString &path, const Version &version, QList<Waiter> waiters)
{
  if (const Scaled *kept = m_scaled.object(path); kept && kept->version == version) {
    for (const Waiter &waiter : waiters) {
      waiter->addResult(kept->decoded);
      waiter->finish();
    }
    return;
  }
  if (auto joined = m_pending.find(path); joined != m_pending.end() && joined->version == version) {
    joined->waiters += waiters;
    return;
  }
  // A pending request for an older version of the file is superseded; its
  // callers end as withdrawn and ask again.
  const QList<Waiter> superseded = m_pending.take(path).waiters;
  const quint64 id = m_nextId++;
  m_pending.insert(path, Pending{id, version, std::move(waiters)});
  // The disk cache's decodes wait for the picture on screen, like the
  // loader's thumbnails.
  if (m_loader.currentPictureBusy())
    m_parked.append({path, id});
  else
    startFetch(path, id);
  for (const Waiter &old : superseded) {
    old->addResult(withdrawnAnswer());
    old->finish();
  }
}

void ThumbnailProvider::startFetch(const QString &path, quint64 id)
{
  // The 256 px entry is scaled on a pool thread; an answer that arrives
  // after the provider is gone goes nowhere.
  whenFinished(m_disk.fetch(path), this, [this, path, id](const QFuture<ThumbnailCache::Answer> &fetched) {
    whenFinished(QtConcurrent::run(toStripWidth, fetched.result()), this,
                 [this, path, id](const QFuture<DecodedImage> &scaled) { settle(path, id, scaled.result()); });
  });
}

void ThumbnailProvider::startParked()
{
  for (const auto &[path, id] : std::exchange(m_parked, {})) {
    const auto pending = m_pending.constFind(path);
    if (pending != m_pending.cend() && pending->id == id) // not withdrawn meanwhile
      startFetch(path, id);
  }
}

void ThumbnailProvider::settle(const QString &path, quint64 id, const DecodedImage &decoded)
{
  const auto found = m_pending.find(path);
  if (found == m_pending.end() || found->id != id)
    return; // withdrawn or superseded meanwhile: already answered
  const Pending pending = std::move(found.value());
  m_pending.erase(found);
  if (!decoded.image.isNull())
    m_scaled.insert(path, new Scaled{pending.version, decoded}, qsizetype(decoded.image.sizeInBytes()));
  // Last: finishing a future may resume a caller, which may call us again.
  for (const Waiter &waiter : pending.waiters) {
    waiter->addResult(decoded);
    waiter->finish();
  }
}

void ThumbnailProvider::attachConverter(WicConverter &converter)
{
  m_converter = &converter;
  m_convertedFolder = converter.dir();
  if (!m_convertedFolder.endsWith(u'/'))
    m_convertedFolder += u'/';
}

bool ThumbnailProvider::isConvertedFile(const QString &path) const
{
  return !m_convertedFolder.isEmpty() && path.startsWith(m_convertedFolder);
}

void ThumbnailProvider::withdrawExcept(const QSet<QString> &keepPaths)
{
  if (m_converter)
    m_converter->withdrawThumbnailsExcept(keepPaths);
  m_loader.withdrawExcept(DecodeKind::Thumbnail, keepPaths);
  m_disk.withdrawExcept(keepPaths);
  QList<Waiter> ended;
  const auto withdrawFrom = [&](auto &byPath) {
    for (auto it = byPath.begin(); it != byPath.end();) {
      if (keepPaths.contains(it.key())) {
        ++it;
        continue;
      }
      ended += it->waiters;
      it = byPath.erase(it);
    }
  };
  QList<quint64> dropped;
  for (auto it = m_reading.cbegin(); it != m_reading.cend(); ++it)
    if (!keepPaths.contains(it.key()))
      dropped.append(it->id);
  withdrawFrom(m_reading);
  withdrawFrom(m_loading);
  withdrawFrom(m_pending);
  for (const quint64 id : std::as_const(dropped))
    m_order.drop(id); // holds back no later read; may land those now
  for (const Waiter &waiter : ended) {
    waiter->addResult(withdrawnAnswer());
    waiter->finish();
  }
}
