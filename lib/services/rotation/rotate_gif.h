#pragma once
// Rotating GIF files frame by frame on their palette indexes, so that
// palettes, transparency, disposal, delays, the loop count and every other
// extension are written back exactly. Also a still GIF encoder for other
// content written under a .gif name. Reentrant (giflib 5 handles are
// independent).

#include <QByteArray>
#include <QImage>

#include <optional>

/// True when the bytes start with a GIF signature.
bool looksLikeGif(const QByteArray &bytes);

/// The GIF turned clockwise by turns (0..3): the logical screen and every
/// frame's rectangle and pixels turned, all blocks kept, frames written
/// non-interlaced. Nothing when giflib cannot read the whole file.
/// Throws RotateError when writing fails.
std::optional<QByteArray> rotateGif(const QByteArray &gif, int turns);

/// A one-frame GIF of the image, reduced to a 256-colour palette by Qt;
/// fully transparent pixels keep a transparent index. Throws RotateError.
QByteArray encodeStillGif(const QImage &image);
