#include "services/folders/folder_model.h"

#include "services/folders/folder_entries.h"
#include "services/folders/image_extensions.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

/// UTF-16 code-unit order: the first differing unit decides (as unsigned
/// numbers), and a prefix comes first.
bool unitsBefore(const QString &a, const QString &b)
{
  const char16_t *left = reinterpret_cast<const char16_t *>(a.utf16());
  const char16_t *right = reinterpret_cast<const char16_t *>(b.utf16());
  const qsizetype common = std::min(a.size(), b.size());
  const auto [l, r] = std::mismatch(left, left + common, right);
  if (l != left + common)
    return *l < *r;
  return a.size() < b.size();
}

} // namespace

QStringList folderImages(const QString &folder, bool byDate)
{
  if (!QFileInfo(folder).isDir())
    return {};

  struct Item
  {
    QString path;
    QString nameKey;     // lower-cased name, for the order by name
    qint64 modified = 0; // read once, while listing: the sort never touches the disk
  };
  // The name order is total: names equal but for case follow their units,
  // so the same folder always lists the same way.
  const auto byName = [](const Item &a, const Item &b) {
    if (unitsBefore(a.nameKey, b.nameKey))
      return true;
    if (unitsBefore(b.nameKey, a.nameKey))
      return false;
    return unitsBefore(a.path, b.path);
  };
  std::vector<FolderEntry> entries = listFolderFiles(folder, byDate, isImagePath);
  std::vector<Item> items;
  items.reserve(entries.size());
  for (FolderEntry &entry : entries) {
    Item item;
    item.path = joinFolderPath(folder, entry.name);
    item.modified = entry.modifiedMs;
    // Every path starts with the same folder, so comparing the lower-cased
    // names orders exactly as comparing the lower-cased full paths.
    item.nameKey = entry.name.toLower();
    items.push_back(std::move(item));
  }

  // Equal times (a copied folder, a camera's burst) follow the name order, so
  // the order by date does not change from one listing to the next.
  if (byDate)
    std::sort(items.begin(), items.end(), [&byName](const Item &a, const Item &b) {
      return a.modified != b.modified ? a.modified > b.modified : byName(a, b);
    });
  else
    std::sort(items.begin(), items.end(), byName);

  QStringList paths;
  paths.reserve(qsizetype(items.size()));
  for (Item &item : items)
    paths.append(std::move(item.path));
  return paths;
}
