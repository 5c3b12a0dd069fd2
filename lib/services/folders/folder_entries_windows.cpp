// On Windows the directory search already returns each entry's attributes
// and times, so Qt's listing reads everything in one pass.

#include "services/folders/folder_entries.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

std::vector<FolderEntry> listFolderFiles(const QString &folder, bool withTimes,
                                         const std::function<bool(const QString &)> &wanted)
{
  std::vector<FolderEntry> entries;
  // System lists links and system files; isFile() follows links and keeps
  // only files (no folders, no broken links).
  const QFileInfoList infos = QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::NoSort);
  entries.reserve(size_t(infos.size()));
  for (const QFileInfo &info : infos) {
    QString name = info.fileName();
    if (!wanted(name) || !info.isFile())
      continue;
    entries.push_back({std::move(name), withTimes ? info.lastModified().toMSecsSinceEpoch() : 0});
  }
  return entries;
}

QString joinFolderPath(const QString &folder, const QString &name)
{
  if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
    return folder + name;
  if (folder.contains(u'\\') && !folder.contains(u'/'))
    return folder + u'\\' + name;
  return folder + u'/' + name;
}
