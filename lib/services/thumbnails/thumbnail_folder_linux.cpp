#include "services/thumbnails/thumbnail_folder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// A folder descriptor closed on scope exit.
class Fd
{
public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd()
  {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }

private:
  int m_fd;
};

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
  const Fd rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd.valid())
    return -1;
  const Fd thumbnailsFd(
      openOwnFolder(rootFd.get(), QFile::encodeName(QFileInfo(thumbnails).fileName()).constData(), create));
  if (!thumbnailsFd.valid())
    return -1;
  return openOwnFolder(thumbnailsFd.get(), QFile::encodeName(QFileInfo(clean).fileName()).constData(),
                       create);
}

bool writeAll(int fd, const QByteArray &bytes)
{
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    done += written;
  }
  return true;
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
  const Fd large(openLargeFolder(folder, false));
  if (!large.valid())
    return std::nullopt;
  // Non-blocking: a FIFO planted under the name is opened without waiting for a writer.
  const Fd file(::openat(large.get(), QFile::encodeName(name).constData(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid())
    return std::nullopt;
  struct stat info = {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes)
    return std::nullopt;
  // One byte more than declared tells a file that grew meanwhile.
  QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, size_t(bytes.size() - done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return std::nullopt;
    if (got == 0)
      break;
    done += got;
  }
  if (done != info.st_size)
    return std::nullopt;
  bytes.truncate(qsizetype(done));
  return bytes;
}

bool writeThumbnailEntry(const QString &folder, const QString &name, const QByteArray &bytes)
{
  const Fd large(openLargeFolder(folder, true));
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
