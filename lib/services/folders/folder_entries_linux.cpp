// readdir tells a regular file by its d_type without a stat, so a listing by
// name costs no stat for plain files; links and unknown types are followed
// with fstatat, and so is every kept file when its time is needed.

#include "services/folders/folder_entries.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

std::vector<FolderEntry> listFolderFiles(const QString &folder, bool withTimes,
                                         const std::function<bool(const QString &)> &wanted)
{
  std::vector<FolderEntry> entries;
  DIR *dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir)
    return entries;
  const int dirFd = ::dirfd(dir);
  while (const dirent *entry = ::readdir(dir)) {
    const char *raw = entry->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
      continue;
    const bool knownRegular = entry->d_type == DT_REG;
    if (!knownRegular && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
      continue; // folders, FIFOs, sockets, devices
    QString name = QFile::decodeName(raw);
    if (!wanted(name))
      continue;
    FolderEntry kept;
    if (!knownRegular || withTimes) {
      struct stat info;
      // Follows links; a broken link or a file removed meanwhile is skipped.
      if (::fstatat(dirFd, raw, &info, 0) != 0 || !S_ISREG(info.st_mode))
        continue;
      kept.modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    }
    kept.name = std::move(name);
    entries.push_back(std::move(kept));
  }
  ::closedir(dir);
  return entries;
}

QString joinFolderPath(const QString &folder, const QString &name)
{
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}
