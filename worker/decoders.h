#pragma once
// The decoders of the converter. Each one gives the picture's first frame,
// upright, with the source's colour profile attached when it has one, or a null
// image when the file cannot be decoded (or is larger than the decode limit).
// They run inside the short-lived child of one request (see isolated_run.h).

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

class QIODevice;

namespace worker {

/// Decodes a file by its content and dispatches to the decoders below.
QImage decodeFile(const QString &path);

/// Qt's own readers (TIFF first page, JPEG/JFIF, anything else Qt reads by content).
/// `format` names the reader to use ("tiff", "jpeg"); empty means "decide from the content".
/// EXIF/TIFF orientation is applied.
QImage decodeWithQt(const QString &path, const QByteArray &format);
QImage decodeWithQt(QIODevice *device, const QByteArray &format, bool applyOrientation);

/// JPEG XR through jxrlib, as 8-bit RGB or RGBA.
QImage decodeJpegXr(const QString &path);

/// Camera raw through LibRaw. Gives nothing when LibRaw does not take the file for
/// a raw (a plain TIFF, for instance), a null image when it is a raw that fails.
std::optional<QImage> decodeCameraRaw(const QString &path);

/// HEIF/HEIC/AVIF through libheif: the primary image, as 8-bit RGB or RGBA.
QImage decodeHeif(const QString &path);

} // namespace worker
