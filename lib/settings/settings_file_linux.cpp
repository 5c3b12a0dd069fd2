// The settings file on POSIX systems: the kind of file is checked with
// lstat/stat before anything is opened, and again with fstat on what was
// opened, so that a FIFO or a device is never opened for reading and a file
// swapped in between is still refused.

#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor()
  {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }

private:
  int m_fd;
};

bool writeAll(int fd, const QByteArray &content)
{
  qint64 written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    written += n;
  }
  return true;
}

enum class Destination {
  Absent,        // nothing there: create it
  RegularFile,   // replace it
  LinkToOwnFile, // replace the link, leave its target alone
  Refused,       // leave it as it is
};

Destination destinationOf(const QByteArray &path)
{
  struct stat entry = {};
  if (::lstat(path.constData(), &entry) != 0)
    return errno == ENOENT ? Destination::Absent : Destination::Refused;
  if (S_ISREG(entry.st_mode))
    return Destination::RegularFile;
  if (!S_ISLNK(entry.st_mode))
    return Destination::Refused;
  struct stat target = {};
  if (::stat(path.constData(), &target) != 0)
    return Destination::Refused; // dangling, or a loop
  if (S_ISREG(target.st_mode) && target.st_uid == ::geteuid())
    return Destination::LinkToOwnFile;
  return Destination::Refused;
}

} // namespace

std::optional<QByteArray> readSettingsFile(const QString &path)
{
  const QByteArray name = QFile::encodeName(path);
  struct stat before = {};
  if (::stat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode) ||
      before.st_size > kMaxSettingsFileBytes)
    return std::nullopt;
  // O_NONBLOCK: should a FIFO be swapped in after the check, open does not
  // wait for a writer; fstat below then refuses it.
  const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened = {};
  if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
    return std::nullopt;

  // Read one byte more than allowed, to notice a file that grew meanwhile.
  QByteArray content(qsizetype(kMaxSettingsFileBytes + 1), Qt::Uninitialized);
  qint64 total = 0;
  while (total < content.size()) {
    const ssize_t n = ::read(file.get(), content.data() + total, size_t(content.size() - total));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      break;
    total += n;
  }
  if (total > kMaxSettingsFileBytes)
    return std::nullopt;
  content.truncate(qsizetype(total));
  return content;
}

bool writeSettingsFile(const QString &path, const QByteArray &content)
{
  const QByteArray name = QFile::encodeName(path);
  if (destinationOf(name) == Destination::Refused)
    return false;
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    return false;

  QByteArray temporary = name + ".XXXXXX";
  const Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC)); // 0600: the user's own preferences
  if (!file.valid())
    return false;
  const bool complete = writeAll(file.get(), content) && ::fsync(file.get()) == 0;
  // Checked again just before the rename: what stands at the path now is
  // what gets replaced.
  if (!complete || destinationOf(name) == Destination::Refused ||
      ::rename(temporary.constData(), name.constData()) != 0) {
    ::unlink(temporary.constData());
    return false;
  }
  return true;
}

bool setAsideSettingsFile(const QString &path, const QString &asidePath)
{
  const QByteArray name = QFile::encodeName(path);
  const Destination kind = destinationOf(name);
  if (kind != Destination::RegularFile && kind != Destination::LinkToOwnFile)
    return false;
  return ::rename(name.constData(), QFile::encodeName(asidePath).constData()) == 0;
}
