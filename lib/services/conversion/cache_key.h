#pragma once
// Names of converted images in the cache folder. A name depends only on the
// source path and its modification time, so a later run finds it again and a
// modified file gets a new one.

#include <QString>

/// "<path>#<modification time in ms since 1970 UTC>", the time 0 when nothing
/// exists at the path (or its time cannot be read). The path is kept exactly
/// as given. Reads the file's metadata: never on the interface thread (the
/// converter reads the date on a FolderReader and uses the form below).
QString conversionCacheKey(const QString &path);

/// The same key for a known modification time.
QString conversionCacheKey(const QString &path, qint64 modifiedMsecs);

/// The key of the strip's thumbnail made from the file of key (a small PNG
/// of its own in the cache folder, beside the converted picture).
QString thumbnailKeyOf(const QString &key);

/// 64-bit FNV-1a over the bytes: stable across runs, platforms and Qt versions.
quint64 fnv1a64(const QByteArray &bytes);

/// File name of the converted PNG for a key: the FNV-1a 64-bit hash of the
/// key's UTF-8 bytes in lower-case hexadecimal without leading zeros, + ".png".
/// 64 bits rather than 32 so that two keys practically never share one file,
/// which would show one image in place of another.
QString cacheFileName(const QString &key);
