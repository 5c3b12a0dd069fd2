// Linux refuses a path of PATH_MAX (4096) bytes or more, or one whose single
// name exceeds the file system's limit (usually 255 bytes), with
// ENAMETOOLONG; stat tells exactly that, whatever the file system.

#include "services/folders/path_length.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

bool pathTooLongToOpen(const QString &path)
{
  struct stat info;
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENAMETOOLONG;
}
