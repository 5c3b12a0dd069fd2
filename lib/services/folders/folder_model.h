#pragma once
// The images of one folder, in display order, and the pixel size of an image.

#include <QFuture>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class ImageLoader;
class WicConverter;

/// The image files directly in a folder (links followed; folders, links to
/// folders and broken links dropped), by lower-cased name in UTF-16 order,
/// or by modification time newest first (equal times in name order). Empty for a missing or unreadable
/// folder or for a file's path. Synchronous.
QStringList folderImages(const QString &folder, bool byDate);

/// Size of the decoded first frame (EXIF orientation applied), or none when
/// it cannot be decoded (or the decode was withdrawn). Converted formats are
/// measured on their cached PNG from the converter. Never decodes on the
/// calling thread; the full-size decode it makes through the loader is the
/// one the display draws. Call on the interface thread.
QFuture<std::optional<QSize>> imageSize(WicConverter &converter, ImageLoader &loader, const QString &path);
