#pragma once
// Small image files made at test time for the rotation tests: JPEGs with
// chosen EXIF orientation and comment segments, and pixel comparisons.

#include <QByteArray>
#include <QImage>

namespace rotatefixtures {

/// An asymmetric picture: smooth colour gradients (kind to JPEG) with a
/// distinct mark near the top-left corner, so any wrong turn shows.
QImage pattern(int width, int height);

/// A TIFF block holding IFD0 with Make (ASCII) and, unless 0, Orientation.
/// bigEndian chooses "MM" over "II".
QByteArray exifTiff(int orientation, const QByteArray &make, bool bigEndian = false);

/// A JPEG marker segment (0xFF, marker, length, payload).
QByteArray segment(quint8 marker, const QByteArray &payload);

/// An APP1 EXIF segment around a TIFF block.
QByteArray exifSegment(const QByteArray &tiff);

/// The JPEG with segments inserted right after its start marker.
QByteArray withSegments(const QByteArray &jpeg, const QByteArray &segments);

/// The image encoded by TurboJPEG (subsampling: a TJSAMP_* value).
QByteArray encodeJpeg(const QImage &image, int quality, int subsampling);

/// The largest per-channel difference of two images (alpha included), or
/// 256 when their sizes differ.
int maxDifference(const QImage &a, const QImage &b);

/// The mean absolute per-channel difference of the premultiplied pixels, or
/// 256 when the sizes differ.
double meanDifference(const QImage &a, const QImage &b);

} // namespace rotatefixtures
