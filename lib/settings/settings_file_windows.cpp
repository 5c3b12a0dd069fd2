// The settings file on Windows, through Qt: there are no FIFOs or device
// nodes in the user's folders, but a link or a reparse point may stand at the
// path, and the file may be of any size.

#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

std::optional<QByteArray> readSettingsFile(const QString &path)
{
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMaxSettingsFileBytes)
    return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  QByteArray content = file.read(kMaxSettingsFileBytes + 1); // bounded, should it have grown
  if (content.size() > kMaxSettingsFileBytes)
    return std::nullopt;
  return content;
}

bool writeSettingsFile(const QString &path, const QByteArray &content)
{
  const QFileInfo info(path);
  if (info.isSymLink() || info.isShortcut() || info.isJunction() || (info.exists() && !info.isFile()))
    return false; // only a plain file is replaced; a link is never written through
  if (!QDir().mkpath(info.absolutePath()))
    return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(content);
  return file.commit();
}

bool setAsideSettingsFile(const QString &path, const QString &asidePath)
{
  const QFileInfo info(path);
  if (info.isSymLink() || info.isShortcut() || info.isJunction() || !info.isFile())
    return false;
  const QFileInfo aside(asidePath);
  if (aside.exists() || aside.isSymLink()) {
    if (aside.isDir() && !aside.isSymLink())
      return false;
    if (!QFile::remove(asidePath)) // QFile::rename does not replace
      return false;
  }
  return QFile::rename(path, asidePath);
}
