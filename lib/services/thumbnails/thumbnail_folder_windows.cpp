#include "services/thumbnails/thumbnail_folder.h"

// Windows keeps its own thumbnail cache in Explorer; the shared cache of the
// Linux desktops is not used there.

QString largeThumbnailFolder() { return {}; }

std::optional<QByteArray> readThumbnailEntry(const QString &, const QString &, qint64)
{
  return std::nullopt;
}

bool writeThumbnailEntry(const QString &, const QString &, const QByteArray &) { return false; }
