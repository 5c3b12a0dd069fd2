#pragma once
// The platform's listing of one folder, for folderImages: regular files only
// (links followed; folders, links to folders, broken links and special
// files left out), hidden files included.

#include <QString>

#include <functional>
#include <vector>

struct FolderEntry
{
  QString name;            ///< as the listing gives it
  qint64 modifiedMs = 0;   ///< milliseconds since 1970 UTC; filled when asked for
};

/// The files directly in `folder` whose name passes `wanted` (tested before
/// anything else is read about the entry). Empty when the folder cannot be
/// listed.
std::vector<FolderEntry> listFolderFiles(const QString &folder, bool withTimes,
                                         const std::function<bool(const QString &)> &wanted);

/// `folder` and `name` joined with the platform's separator: on Windows the
/// one the folder already uses (both are accepted there), '/' elsewhere.
QString joinFolderPath(const QString &folder, const QString &name);
