#include "services/rotation/read_image_file.h"

#include "services/rotation/rotation_budget.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct FdCloser
{
  int fd;
  ~FdCloser() { ::close(fd); }
};

} // namespace

// Only a regular file is read, and at most kMaxRotationFileBytes of it: a
// FIFO would block the worker for ever, a device never end. The kind is
// checked before opening (opening some devices acts on them) and again on
// the opened descriptor (the path may have been swapped in between);
// O_NONBLOCK keeps the open itself from waiting on a FIFO.
QByteArray readRegularFile(const QString &path)
{
  const QByteArray name = QFile::encodeName(path);
  struct stat info
  {
  };
  if (::stat(name.constData(), &info) != 0)
    throw RotateError(QStringLiteral("Cannot read %1: %2").arg(path, systemError(errno)));
  if (!S_ISREG(info.st_mode))
    throw RotateError(QStringLiteral("%1 is not a regular file").arg(path));
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    throw RotateError(QStringLiteral("Cannot read %1: %2").arg(path, systemError(errno)));
  const FdCloser closer{fd};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    throw RotateError(QStringLiteral("%1 is not a regular file").arg(path));
  if (info.st_size > kMaxRotationFileBytes)
    throw RotateError(QStringLiteral("%1 is too large a file (%2 MiB) to hold a picture that can be turned")
                          .arg(path)
                          .arg(info.st_size >> 20));
  QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
  qsizetype filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw RotateError(QStringLiteral("Cannot read %1: %2").arg(path, systemError(errno)));
    if (n == 0)
      break; // shrank while read: what is there is the file
    filled += n;
  }
  bytes.truncate(filled);
  return bytes;
}
