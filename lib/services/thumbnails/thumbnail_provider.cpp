#include "services/thumbnails/thumbnail_provider.h"

#include "core/when_finished.h"
#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "services/thumbnails/thumbnail_cache.h"

#include <QCoreApplication>
#include <QFileInfo>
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
  for (const Pending &pending : std::exchange(m_pending, {}))
    for (const Waiter &waiter : pending.waiters) {
      waiter->addResult(withdrawnAnswer());
      waiter->finish();
    }
}

QFuture<DecodedImage> ThumbnailProvider::thumbnail(const QString &path)
{
  const QFileInfo info(path);
  if (!info.isFile())
    return QtFuture::makeReadyFuture(DecodedImage{});
  // Our own converted PNGs are small thumbnails already (HEIF family) or
  // pictures of ours: never entries of the desktop's shared cache.
  if (info.size() < m_largeSourceBytes || isConvertedFile(path))
    return m_loader.load(path, DecodeSize::toWidth(kWidth), DecodePriority::Thumbnail);

  const Version version{info.size(), info.lastModified().toMSecsSinceEpoch()};
  if (const Scaled *kept = m_scaled.object(path); kept && kept->version == version)
    return QtFuture::makeReadyFuture(kept->decoded);

  auto waiter = std::make_shared<QPromise<DecodedImage>>();
  waiter->start();
  if (auto joined = m_pending.find(path); joined != m_pending.end() && joined->version == version) {
    joined->waiters.append(waiter);
    return waiter->future();
  }
  // A pending request for an older version of the file is superseded; its
  // callers end as withdrawn and ask again.
  const QList<Waiter> superseded = m_pending.take(path).waiters;
  const quint64 id = m_nextId++;
  m_pending.insert(path, Pending{id, version, {waiter}});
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
  return waiter->future();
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
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (keepPaths.contains(it.key())) {
      ++it;
      continue;
    }
    ended += it->waiters;
    it = m_pending.erase(it);
  }
  for (const Waiter &waiter : ended) {
    waiter->addResult(withdrawnAnswer());
    waiter->finish();
  }
}
