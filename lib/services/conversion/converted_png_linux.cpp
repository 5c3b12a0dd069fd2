#include "services/conversion/converted_png.h"

#include "platform/file_descriptor.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool acceptConvertedPng(const QString &from, const QString &to)
{
  const QByteArray source = QFile::encodeName(from);
  // Links are not followed: what heif-dec or the converter wrote is a plain file.
  const FileDescriptor file(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info = {};
  const bool complete = file.valid() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
                        isCompletePng(from);
  // Private like every file of the cache, and on the disk before it has its
  // name: after a crash or a power cut the name never stands for less.
  if (!complete || ::fchmod(file.get(), 0600) != 0 || ::fsync(file.get()) != 0 ||
      ::rename(source.constData(), QFile::encodeName(to).constData()) != 0) {
    ::unlink(source.constData());
    return false;
  }
  return true;
}
