#pragma once
// Small image files made at test time for the rotation tests: JPEGs with
// chosen EXIF orientation and comment segments, and pixel comparisons.

#include <QByteArray>
#include <QImage>
#include <QSize>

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

/// A CMYK JPEG (four components, Adobe marker) of a flat colour.
QByteArray encodeCmykJpeg(int width, int height);

/// The JPEG with the size in its frame header replaced: a tiny file that
/// claims a huge picture.
QByteArray withJpegFrameSize(const QByteArray &jpeg, int width, int height);

/// A PNG header (signature and IHDR, 8-bit RGBA) claiming width x height,
/// followed by one tiny IDAT and IEND.
QByteArray pngClaiming(quint32 width, quint32 height);

/// An icon file holding one PNG-compressed image (its directory saying 0,
/// that is 256, for a side over 255).
QByteArray iconWithPng(const QByteArray &png, int width, int height);

/// A GIF of a `screen` logical screen and `frames` image descriptors of
/// `frame` pixels each, with a few bytes of image data: tiny files that
/// declare huge pictures.
QByteArray gifClaiming(QSize screen, QSize frame, int frames = 1);

} // namespace rotatefixtures
