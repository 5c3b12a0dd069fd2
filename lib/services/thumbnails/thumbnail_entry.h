#pragma once
// One entry of the shared thumbnail cache of the freedesktop.org Thumbnail
// Managing Standard: a PNG of at most 256 pixels a side, named after the MD5
// of its source's file URI, which carries the source's URI and modification
// time in text chunks. Pure functions over bytes; no file access.
//
// An entry is untrusted (any program of the user writes there): it is taken
// only when it is a whole PNG no larger than a large thumbnail whose
// Thumb::URI and Thumb::MTime name the source as it is now.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

/// The longest side of a "large" thumbnail.
inline constexpr int kLargeThumbnailSide = 256;
/// No entry holding at most 256 x 256 pixels needs more bytes than this.
inline constexpr qint64 kMaxThumbnailEntryBytes = 1024 * 1024;

/// What an entry must state about its source.
struct ThumbnailSource
{
  QString uri;             ///< thumbnailUri of the source path
  qint64 modifiedSecs = 0; ///< the source's modification time, whole seconds since 1970
  qint64 fileSize = -1;    ///< the source's length in bytes
};

/// A picture read back from the cache.
struct CachedThumbnail
{
  QImage image;     ///< at most 256 pixels a side
  QSize sourceSize; ///< the source's pixel size when the entry states it, else invalid
};

/// The URI the standard names a local file by: "file://" and the absolute
/// path, percent-encoded.
QString thumbnailUri(const QString &path);

/// The entry's file name: the MD5 of the URI in lower-case hexadecimal, ".png".
QString thumbnailFileName(const QString &uri);

/// The entry for a picture of the source: scaled down to fit 256 x 256
/// (never enlarged), with Thumb::URI, Thumb::MTime, Thumb::Size and, when
/// sourceSize is valid, Thumb::Image::Width and ::Height. Empty when the
/// picture is null or cannot be encoded.
QByteArray encodeThumbnail(const QImage &picture, const ThumbnailSource &source, QSize sourceSize);

/// The picture of an entry, or none when the bytes are not a whole PNG of at
/// most 256 pixels a side, or its URI, modification time or (when stated)
/// file size is not the source's.
std::optional<CachedThumbnail> decodeThumbnail(const QByteArray &bytes, const ThumbnailSource &source);
