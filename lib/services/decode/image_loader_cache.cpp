// ImageLoader's memory of decoded pictures: one cache per kind, most
// recently used first, bounded in bytes, trimmed to the viewer's keep-set.
// Scheduling the decodes stays in image_loader.cpp.

#include "services/decode/image_loader.h"

#include "core/release_in_background.h"

#include <algorithm>
#include <iterator>

void ImageLoader::trimTo(DecodeKind kind, const QSet<QString> &keepPaths)
{
  Cache &cache = cacheOf(kind);
  cache.keep = keepPaths;
  for (auto entry = cache.recent.begin(); entry != cache.recent.end();) {
    const auto next = std::next(entry);
    if (!keepPaths.contains(entry->key.path))
      cache.erase(entry);
    entry = next;
  }
}

bool ImageLoader::holds(const QString &path, DecodeSize size) const
{
  return cacheOf(size.kind()).index.contains(Key{path, size});
}

void ImageLoader::dropFullResolutionExcept(const QString &path)
{
  for (auto entry = m_fullSize.recent.begin(); entry != m_fullSize.recent.end();) {
    const auto next = std::next(entry);
    if (entry->key.size == DecodeSize::full() && entry->key.path != path)
      m_fullSize.erase(entry);
    entry = next;
  }
}

void ImageLoader::clear()
{
  for (Cache *cache : {&m_fullSize, &m_thumbnails})
    while (!cache->recent.empty())
      cache->erase(cache->recent.begin());
  // Decodes in flight still answer their callers, but may have read the old file.
  for (auto &[id, flight] : m_flights)
    flight.shared = false;
  m_shared.clear();
}

void ImageLoader::setByteBudget(DecodeKind kind, qint64 bytes)
{
  Cache &cache = cacheOf(kind);
  cache.budget = std::max<qint64>(0, bytes);
  cache.evict();
}

qint64 ImageLoader::cachedBytes(DecodeKind kind) const { return cacheOf(kind).bytes; }

void ImageLoader::Cache::insert(const Key &key, const Version &version, qint64 seenAtMs,
                                const DecodedImage &decoded)
{
  if (const auto old = index.constFind(key); old != index.cend())
    erase(old.value());
  recent.push_front(Entry{key, version, seenAtMs, decoded});
  index.insert(key, recent.begin());
  bytes += decoded.image.sizeInBytes();
  evict();
}

void ImageLoader::Cache::erase(std::list<Entry>::iterator entry)
{
  bytes -= entry->decoded.image.sizeInBytes();
  index.remove(entry->key);
  // Off the interface thread: a full-resolution photo takes milliseconds to unmap.
  releaseInBackground({std::move(entry->decoded.image)});
  recent.erase(entry);
}

void ImageLoader::Cache::evict()
{
  while (bytes > budget && recent.size() > 1)
    erase(std::prev(recent.end()));
}
