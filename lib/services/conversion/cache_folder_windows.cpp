#include "services/conversion/cache_folder.h"

#include "services/conversion/converter_platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// The folder lies in the user's own temporary folder, whose permissions are
// the user's: only the leftovers are removed here.
bool openCacheFolder(const QString &folder, std::chrono::milliseconds staleAge)
{
  if (!ensureCacheFolder(folder))
    return false;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QDir dir(folder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &entry : entries) {
    const CacheEntry kind = classifyCacheEntry(entry.fileName());
    if (kind == CacheEntry::Other)
      continue;
    if (kind == CacheEntry::Temporary && entry.lastModified().msecsTo(now) <= staleAge.count())
      continue;
    if (entry.isDir() && !entry.isSymLink())
      QDir(entry.absoluteFilePath()).removeRecursively();
    else
      QFile::remove(entry.absoluteFilePath());
  }
  return true;
}
