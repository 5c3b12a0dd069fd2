// The settings file on POSIX systems: the kind of file is checked with
// lstat/stat before anything is opened, and again with fstat on what was
// opened, so that a FIFO or a device is never opened for reading and a file
// swapped in between is still refused.

#include "settings/settings_file.h"

#include "platform/file_descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
  const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened = {};
  if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
    return std::nullopt;

  return readAtMost(file.get(), kMaxSettingsFileBytes, opened.st_size);
}

bool writeSettingsFile(const QString &path, const QByteArray &content)
{
  const QByteArray name = QFile::encodeName(path);
  if (destinationOf(name) == Destination::Refused)
    return false;
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    return false;

  QByteArray temporary = name + ".XXXXXX";
  const FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC)); // 0600: the user's own preferences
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
