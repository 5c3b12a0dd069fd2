#pragma once
// Rotating WebP files into WebP again (JPEG data would drop transparency).
// A still image is written lossless when its source was lossless (VP8L),
// else lossy at quality 95 with lossless alpha; an animation keeps every
// frame, its timing, the loop count and background colour. ICC, EXIF (with
// its orientation reset to 1) and XMP chunks are carried over. Reentrant.

#include <QByteArray>
#include <QImage>

#include <optional>

/// True when the bytes start with a RIFF WEBP header.
bool looksLikeWebp(const QByteArray &bytes);

/// The WebP file turned clockwise by turns (0..3) from the way it is
/// displayed. Nothing when libwebp cannot decode it; throws RotateError
/// when encoding fails.
std::optional<QByteArray> rotateWebp(const QByteArray &webp, int turns);

/// A still WebP of the image: lossless (exact colours under transparent
/// pixels) or lossy at quality 95. Throws RotateError.
QByteArray encodeStillWebp(const QImage &image, bool lossless);
