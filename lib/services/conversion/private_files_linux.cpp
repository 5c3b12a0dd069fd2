#include "services/conversion/private_files.h"

#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Our folders hold one level of files; the bound only keeps a planted deep
// tree from exhausting the stack.
constexpr int kMaxDepth = 16;

bool removeTree(int parentFd, const QByteArray &name, int depth)
{
  struct stat info = {};
  if (::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (!S_ISDIR(info.st_mode))
    return ::unlinkat(parentFd, name.constData(), 0) == 0;
  if (depth >= kMaxDepth)
    return false;
  const int folderFd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0)
    return false;
  bool removed = true;
  for (const QByteArray &entry : entryNames(folderFd))
    removed = removeTree(folderFd, entry, depth + 1) && removed;
  ::close(folderFd);
  return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 && removed;
}

} // namespace

QList<QByteArray> entryNames(int folderFd)
{
  QList<QByteArray> names;
  const int listFd = ::dup(folderFd); // closedir closes the descriptor it was given
  if (listFd < 0)
    return names;
  DIR *dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return names;
  }
  while (const dirent *entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..")
      names.append(name);
  }
  ::closedir(dir);
  return names;
}

bool removeEntry(int parentFd, const QByteArray &name) { return removeTree(parentFd, name, 0); }

bool makePrivate(int parentFd, const QByteArray &name, const struct stat &info)
{
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
    return true;
  mode_t mode = 0;
  if (S_ISREG(info.st_mode))
    mode = 0600;
  else if (S_ISDIR(info.st_mode))
    mode = 0700;
  else
    return true;
  // Checked as an entry (not followed) just before; nobody else can replace
  // it in between, the folder being ours and closed to others.
  return ::fchmodat(parentFd, name.constData(), mode, 0) == 0;
}
