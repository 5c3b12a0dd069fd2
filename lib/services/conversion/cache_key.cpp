/*
 * Leads from a source path to a cache file name: path and time form a key, a suffix sets the
 * thumbnail's key apart, and the hash of the key names the file.
 */
#include "services/conversion/cache_key.h"

#include <QDateTime>
#include <QFileInfo>

QString conversionCacheKey(const QString &path, qint64 modifiedMsecs)
{
  return path + u'#' + QString::number(modifiedMsecs);
}

QString conversionCacheKey(const QString &path)
{
  const QFileInfo info(path);
  qint64 modified = 0;
  if (info.exists()) {
    const QDateTime time = info.lastModified();
    if (time.isValid())
      modified = time.toMSecsSinceEpoch();
  }
  return conversionCacheKey(path, modified);
}

quint64 fnv1a64(const QByteArray &bytes)
{
  quint64 hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // The cast keeps bytes above 0x7f from being sign-extended, which would change the upper bits
    // of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

QString thumbnailKeyOf(const QString &key) { return key + QStringLiteral("#thumbnail"); }

QString cacheFileName(const QString &key)
{
  return QString::number(fnv1a64(key.toUtf8()), 16) + QStringLiteral(".png");
}
