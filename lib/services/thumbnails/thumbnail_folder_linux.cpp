#include "services/thumbnails/thumbnail_folder.h"

#include "platform/file_descriptor.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isOwnPrivateFolder(int fd)
{
  struct stat info = {};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens `name` under parent as a folder without following a link, creating
// it (0700) first when asked; -1 unless it passes isOwnPrivateFolder.
int openOwnFolder(int parent, const char *name, bool create)
{
  if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
    return -1;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && !isOwnPrivateFolder(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The "large" folder of a ".../thumbnails/large" path, checked, or -1. The
// cache root above "thumbnails" may be a link (a moved ~/.cache); it is
// created when missing.
int openLargeFolder(const QString &folder, bool create)
{
  const QString clean = QDir::cleanPath(folder);
  const QString thumbnails = QFileInfo(clean).path();
  if (QFileInfo(clean).fileName().isEmpty() || QFileInfo(thumbnails).fileName().isEmpty())
    return -1;
  const QString root = QFileInfo(thumbnails).path();
  if (create)
    QDir().mkpath(root);
  const FileDescriptor rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd.valid())
    return -1;
  const FileDescriptor thumbnailsFd(
      openOwnFolder(rootFd.get(), QFile::encodeName(QFileInfo(thumbnails).fileName()).constData(), create));
  if (!thumbnailsFd.valid())
    return -1;
  return openOwnFolder(thumbnailsFd.get(), QFile::encodeName(QFileInfo(clean).fileName()).constData(),
                       create);
}

} // namespace

QString largeThumbnailFolder()
{
  QString root = qEnvironmentVariable("XDG_CACHE_HOME");
  // XDG_CACHE_HOME counts only when it is an absolute path.
  if (root.isEmpty() || QDir::isRelativePath(root))
    root = QDir::homePath() + QStringLiteral("/.cache");
  return root + QStringLiteral("/thumbnails/large");
}

std::optional<QByteArray> readThumbnailEntry(const QString &folder, const QString &name, qint64 maxBytes)
{
  const FileDescriptor large(openLargeFolder(folder, false));
  if (!large.valid())
    return std::nullopt;
  // Non-blocking: a FIFO planted under the name is opened without waiting for a writer.
  const FileDescriptor file(::openat(large.get(), QFile::encodeName(name).constData(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid())
    return std::nullopt;
  struct stat info = {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes)
    return std::nullopt;
  // A file that grew or shrank while read is being rewritten: no entry.
  std::optional<QByteArray> bytes = readAtMost(file.get(), info.st_size, info.st_size);
  if (!bytes || bytes->size() != info.st_size)
    return std::nullopt;
  return bytes;
}

bool writeThumbnailEntry(const QString &folder, const QString &name, const QByteArray &bytes)
{
  const FileDescriptor large(openLargeFolder(folder, true));
  if (!large.valid())
    return false;
  const QByteArray target = QFile::encodeName(name);
  QByteArray temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = ".quelt_zalb_thumb." + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    fd = ::openat(large.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno != EEXIST)
      return false;
  }
  if (fd < 0)
    return false;
  const bool written = writeAll(fd, bytes) && ::fchmod(fd, 0600) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed ||
      ::renameat(large.get(), temporary.constData(), large.get(), target.constData()) != 0) {
    ::unlinkat(large.get(), temporary.constData(), 0);
    return false;
  }
  return true;
}
