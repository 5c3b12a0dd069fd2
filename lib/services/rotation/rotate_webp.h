#pragma once
// Rotating WebP files into WebP again (JPEG data would drop transparency).
// A still image is written lossless when its source was lossless (VP8L),
// else lossy at quality 95 with lossless alpha; an animation keeps every
// frame, its timing, the loop count and background colour. ICC, EXIF (with
// its orientation reset to 1) and XMP chunks are carried over. Reentrant.

#include "services/rotation/rotate_decode.h"

#include <QByteArray>
#include <QImage>

#include <optional>

/// True when the bytes start with a RIFF WEBP header.
bool looksLikeWebp(const QByteArray &bytes);

/// The canvas and frame count of a WebP file (its VP8X canvas, or the
/// bitstream's size), read without decoding; nothing when unreadable.
/// Throws RotateError when the canvas is over the pixel bound.
std::optional<DeclaredLayout> webpLayout(const QByteArray &webp);

/// The WebP file turned clockwise by turns (0..3) from the way it is
/// displayed. An animation libwebp cannot decode whole (a damaged frame) is
/// turned as the viewer plays it: the frames Qt shows. Throws RotateError
/// when the declared size is over the limits or the budget (checked before
/// anything is decoded), when nothing can be decoded, or encoding fails.
QByteArray rotateWebp(const QByteArray &webp, int turns);

/// The frames Qt shows of any animation, turned and written as an animated
/// WebP (lossless frames).
QByteArray rotateDisplayedFramesToWebp(const QByteArray &bytes, int turns);

/// A still WebP of the image: lossless (exact colours under transparent
/// pixels) or lossy at quality 95. Throws RotateError.
QByteArray encodeStillWebp(const QImage &image, bool lossless);
