#pragma once
// The folder of large thumbnails on disk, used only when it is the user's
// own: "thumbnails" and "large" must be real folders (not links) owned by
// this user and writable by nobody else, otherwise another user could plant
// pictures or read which files were looked at. Everything below the cache
// root is reached through open folder descriptors, never by following a link.
// Blocking file access: call from a worker thread.

#include <QByteArray>
#include <QString>

#include <optional>

/// $XDG_CACHE_HOME/thumbnails/large, or ~/.cache/thumbnails/large; empty
/// where the platform has no such cache (Windows).
QString largeThumbnailFolder();

/// The bytes of the entry `name` in folder (a ".../thumbnails/large" path),
/// when the folder passes the checks above and the entry is a regular file
/// of at most maxBytes. None otherwise, quickly (a FIFO is never waited on).
std::optional<QByteArray> readThumbnailEntry(const QString &folder, const QString &name, qint64 maxBytes);

/// Replaces the entry `name` with bytes atomically: written to a temporary
/// file in the same folder (mode 0600), then renamed. Missing folders are
/// created with mode 0700. False when the folder fails the checks or a step
/// fails (nothing is left behind then).
bool writeThumbnailEntry(const QString &folder, const QString &name, const QByteArray &bytes);
