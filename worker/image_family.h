#pragma once
// Recognises which decoder a file belongs to from its first bytes; the file's
// name is never consulted, so a JPEG named x.tif is still read as a JPEG.

#include <QByteArray>
#include <QString>

namespace worker {

enum class ImageFamily {
  Unknown,        ///< nothing recognised: Qt's readers get a try by content
  TiffContainer,  ///< a TIFF structure: a plain TIFF or a TIFF-based camera raw (DNG, NEF, ARW, ...)
  CameraRaw,      ///< a raw with its own signature (CR2, CR3, RAF, ORF, RW2, CRW)
  Jpeg,
  JpegXr,
  Heif,           ///< HEIF/HEIC/AVIF (ISO base media file with an image brand)
};

/// How many leading bytes sniffFamily() looks at.
inline constexpr int kSniffBytes = 32;

/// Classifies a file by its leading bytes (kSniffBytes of them, fewer for a short file).
ImageFamily sniffFamily(const QByteArray &head);

QString familyName(ImageFamily family);

} // namespace worker
