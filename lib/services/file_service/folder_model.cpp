#include "services/file_service/folder_model.h"

#include "services/file_service/image_extensions.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

/// The separator to put between the folder and a name: the one the folder
/// already uses on Windows, where both are accepted; '/' elsewhere.
QString joinPath(const QString &folder, const QString &name)
{
  if (folder.endsWith(u'/'))
    return folder + name;
#ifdef Q_OS_WIN
  if (folder.endsWith(u'\\'))
    return folder + name;
  if (folder.contains(u'\\') && !folder.contains(u'/'))
    return folder + u'\\' + name;
#endif
  return folder + u'/' + name;
}

/// UTF-16 code-unit order: std::u16string_view compares unsigned units.
bool unitsBefore(const QString &a, const QString &b)
{
  const std::u16string_view left(reinterpret_cast<const char16_t *>(a.utf16()), size_t(a.size()));
  const std::u16string_view right(reinterpret_cast<const char16_t *>(b.utf16()), size_t(b.size()));
  return left < right;
}

} // namespace

QStringList folderImages(const QString &folder, bool byDate)
{
  if (!QFileInfo(folder).isDir())
    return {};

  // System lists links whatever they lead to; isFile() below follows them
  // and keeps only regular files (no folders, broken links, FIFOs, devices).
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::NoSort);

  struct Item
  {
    QString path;
    QString nameKey;   // lower-cased path, for the order by name
    qint64 modified = 0; // read once: a file that vanishes meanwhile cannot upset the sort
  };
  std::vector<Item> items;
  items.reserve(size_t(entries.size()));
  for (const QFileInfo &entry : entries) {
    const QString name = entry.fileName();
    if (!isImagePath(name) || !entry.isFile())
      continue;
    Item item;
    item.path = joinPath(folder, name);
    if (byDate)
      item.modified = entry.lastModified().toMSecsSinceEpoch();
    else
      item.nameKey = item.path.toLower();
    items.push_back(std::move(item));
  }

  if (byDate)
    std::sort(items.begin(), items.end(),
              [](const Item &a, const Item &b) { return a.modified > b.modified; });
  else
    std::sort(items.begin(), items.end(),
              [](const Item &a, const Item &b) { return unitsBefore(a.nameKey, b.nameKey); });

  QStringList paths;
  paths.reserve(qsizetype(items.size()));
  for (Item &item : items)
    paths.append(std::move(item.path));
  return paths;
}
