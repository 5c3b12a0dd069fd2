#pragma once
// The EXIF orientation tag (0x0112 in the first image directory of a TIFF
// block), read and reset in place. A rotated file must not carry an
// orientation that would turn it a second time in other viewers, so the
// writers reset the tag to 1 ("upright") instead of dropping the metadata.
// Pure functions on bytes; every offset is bounds-checked, since the bytes
// come from untrusted files.

#include <QByteArray>

/// Orientation value (1..8) stored in a TIFF block (the payload of an EXIF
/// segment, starting with "II" or "MM"), 0 when absent or unreadable.
int tiffOrientation(const QByteArray &tiff);

/// Sets the orientation tag of a TIFF block to 1 in place (same size).
/// Returns true when a tag was found and rewritten.
bool resetTiffOrientation(QByteArray &tiff);

/// Orientation of a JPEG file's EXIF segment (APP1 "Exif\0\0"), 0 if none.
int jpegOrientation(const QByteArray &jpeg);

/// Sets the orientation of every EXIF segment of a JPEG file to 1 in place.
/// Returns true when a tag was rewritten.
bool resetJpegOrientation(QByteArray &jpeg);

/// Offset and length of the TIFF block inside an EXIF payload as found in a
/// JPEG APP1 segment or a WebP "EXIF" chunk (with or without the
/// "Exif\0\0" prefix that some writers put there); length 0 when none.
struct TiffSpan
{
  qsizetype offset = 0;
  qsizetype length = 0;
};
TiffSpan tiffInExifPayload(const QByteArray &payload, qsizetype start, qsizetype length);
