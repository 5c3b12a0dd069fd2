#pragma once
// Rotating JPEG files. A quarter turn is done losslessly on the compressed
// blocks (TurboJPEG's transform, markers copied) when the image's edges
// hold whole MCUs; otherwise the image is decoded and re-encoded at quality
// 95 with its metadata segments copied over. Either way the written file
// carries orientation 1, so nothing turns it a second time. Reentrant.

#include "services/rotation/rotate_decode.h"
#include "services/rotation/rotate_geometry.h"

#include <QByteArray>
#include <QImage>

#include <optional>

/// True when the bytes start like a JPEG file (SOI followed by a marker).
bool looksLikeJpeg(const QByteArray &bytes);

/// The size of the JPEG's frame header (TurboJPEG's header read), nothing
/// when it cannot be read. Throws RotateError when it is over the pixel bound.
std::optional<DeclaredLayout> jpegLayout(const QByteArray &jpeg);

/// The JPEG's stored pixels transformed by `symmetry` without decoding,
/// every marker kept; nothing when no perfect lossless transform exists
/// (partial MCUs on an edge that would move) or the data is unusable.
std::optional<QByteArray> transformJpegLossless(const QByteArray &jpeg, const Symmetry &symmetry);

/// Baseline (or progressive) JPEG at `quality`, chroma 4:2:0 unless
/// `sourceJpeg` is given, whose subsampling and greyscale are kept.
/// Throws RotateError when the encoder fails.
QByteArray encodeJpeg(const QImage &image, int quality, const QByteArray &sourceJpeg = {});

/// `encoded` with the metadata segments of `source` (APPn and comments;
/// not the encoder-specific Adobe segment, nor an ICC profile of a CMYK
/// source) put back after its start marker.
QByteArray withJpegMetadata(const QByteArray &encoded, const QByteArray &source);

/// A JPEG file turned clockwise by turns (0..3) from the way it is displayed
/// (its EXIF orientation applied), orientation reset to 1: lossless when
/// possible, else re-encoded at quality 95. Throws RotateError when it cannot
/// be decoded, or when its declared size is over the pixel bound or the
/// rotation's memory budget: checked before anything is allocated.
QByteArray rotateJpeg(const QByteArray &jpeg, int turns);
