/*
 * Opens a path once, checks on the descriptor that it is a regular file, and takes identity and
 * content from that descriptor. Both readers start with openDescriptor and pass on its identity,
 * failure and error: one then hands the descriptor to a QFile, the other reads it whole within a
 * bound. fileIdentityAt only stats the path, but uses the same identityOf, so its answer compares
 * equal for an unchanged file.
 */
#include "platform/regular_file.h"

#include "platform/file_descriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

FileIdentity identityOf(const struct stat &info)
{
  // Seconds become nanoseconds before the fraction is added: 2 s and 5 ns give 2000000005.
  return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
          qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

struct OpenedDescriptor
{
  FileDescriptor fd;
  FileIdentity identity;
  FileFailure failure = FileFailure::None;
  QString error;
};

// The kind is checked before the open (opening some devices acts on them)
// and again on the open descriptor (the path may have been swapped in
// between). O_NONBLOCK keeps the open itself from waiting for a FIFO's
// writer; it changes nothing for reads of a regular file.
OpenedDescriptor openDescriptor(const QString &path)
{
  OpenedDescriptor opened;
  const QByteArray name = QFile::encodeName(path);
  struct stat info = {};
  if (name.isEmpty() || ::stat(name.constData(), &info) != 0) {
    // No system call ran for an empty name, so errno would be stale; ENOENT stands in for it.
    const int error = name.isEmpty() ? ENOENT : errno;
    opened.failure = error == ENOENT || error == ENOTDIR ? FileFailure::Missing : FileFailure::Unreadable;
    opened.error = systemError(error);
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    opened.failure = FileFailure::NotRegular;
    return opened;
  }
  opened.fd = FileDescriptor(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.fd.valid()) {
    opened.failure = errno == ENOENT ? FileFailure::Missing : FileFailure::Unreadable;
    opened.error = systemError(errno);
    return opened;
  }
  if (::fstat(opened.fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    opened.fd.close();
    opened.failure = FileFailure::NotRegular;
    return opened;
  }
  // info now holds the fstat result, so the identity is that of the opened file even if the path
  // was swapped.
  opened.identity = identityOf(info);
  return opened;
}

} // namespace

OpenedFile openRegularFile(const QString &path)
{
  OpenedDescriptor opened = openDescriptor(path);
  OpenedFile result;
  result.identity = opened.identity;
  result.failure = opened.failure;
  result.error = opened.error;
  if (opened.failure != FileFailure::None)
    return result;
  auto file = std::make_unique<QFile>();
  // Ownership moves only on success: after a failed open, opened.fd still closes the descriptor on
  // return.
  if (!file->open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    result.failure = FileFailure::Unreadable;
    result.error = file->errorString();
    return result;
  }
  opened.fd.release(); // the QFile closes it now
  result.file = std::move(file);
  return result;
}

FileContent readRegularFile(const QString &path, qint64 maxBytes)
{
  OpenedDescriptor opened = openDescriptor(path);
  FileContent content;
  content.identity = opened.identity;
  content.failure = opened.failure;
  content.error = opened.error;
  if (opened.failure != FileFailure::None)
    return content;
  // Spares the read when the declared size already exceeds the bound; readAtMost still catches a
  // file that grows past it.
  if (opened.identity.size > maxBytes) {
    content.failure = FileFailure::TooLarge;
    return content;
  }
  // readAtMost returns none for a failed read and for excess data alike; errno is cleared so that
  // a value left by an earlier call is not taken for a read error.
  errno = 0;
  content.bytes = readAtMost(opened.fd.get(), maxBytes, opened.identity.size);
  if (!content.bytes) {
    content.failure = errno != 0 ? FileFailure::Unreadable : FileFailure::TooLarge;
    content.error = errno != 0 ? systemError(errno) : QString();
  }
  return content;
}

std::optional<FileIdentity> fileIdentityAt(const QString &path)
{
  const QByteArray name = QFile::encodeName(path);
  struct stat info = {};
  if (name.isEmpty() || ::stat(name.constData(), &info) != 0)
    return std::nullopt;
  return identityOf(info);
}
