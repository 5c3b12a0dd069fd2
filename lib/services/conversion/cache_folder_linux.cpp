/*
 * Prepares the cache folder: makes sure it exists, lists its entries, then removes leftovers and
 * makes the rest private. Entries are reached by name from one open folder descriptor, so the work
 * stays in that folder even if its path is replaced meanwhile.
 */
#include "services/conversion/cache_folder.h"

#include "services/conversion/converter_platform.h"
#include "services/conversion/private_files.h"

#include <QFile>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Wall-clock time, to be comparable with file modification times.
qint64 nowMsecs()
{
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

qint64 modifiedMsecs(const struct stat &info)
{
  return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

} // namespace

bool openCacheFolder(const QString &folder, std::chrono::milliseconds staleAge)
{
  if (!ensureCacheFolder(folder))
    return false;
  const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0)
    return false;
  const qint64 now = nowMsecs();
  // Listed first, changed after: removing entries while reading the folder
  // may skip others.
  for (const QByteArray &name : entryNames(folderFd)) {
    struct stat info = {};
    // An entry that vanished since the listing is skipped.
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    switch (classifyCacheEntry(QFile::decodeName(name))) {
    // continue moves on to the next name, while break goes on to makePrivate.
    case CacheEntry::Stray: removeEntry(folderFd, name); continue;
    case CacheEntry::Temporary:
      // With a staleAge of 360000 ms, a temporary changed 300000 ms ago stays.
      if (now - modifiedMsecs(info) > staleAge.count()) {
        removeEntry(folderFd, name);
        continue;
      }
      break;
    case CacheEntry::Other: break;
    }
    makePrivate(folderFd, name, info);
  }
  ::close(folderFd);
  return true;
}
