#pragma once
// Rotating GIF files frame by frame on their palette indexes, so that
// palettes, transparency, disposal, delays, the loop count and every other
// extension are written back exactly. Also a still GIF encoder for other
// content written under a .gif name. Reentrant (giflib 5 handles are
// independent).

#include "services/rotation/rotate_decode.h"

#include <QByteArray>
#include <QImage>

#include <optional>

/// True when the bytes start with a GIF signature.
bool looksLikeGif(const QByteArray &bytes);

/// The screen (widened to hold every frame) and frame count, scanned from
/// the block structure without decoding; nothing when the screen
/// descriptor is cut. Throws RotateError when the screen or a frame is
/// over the pixel bound, or all the frames' pixels over the budget.
std::optional<DeclaredLayout> gifLayout(const QByteArray &gif);

/// The GIF turned clockwise by turns (0..3): the logical screen and every
/// frame's rectangle and pixels turned, all blocks kept, frames written
/// non-interlaced. A file giflib cannot read whole (cut short, a damaged
/// frame) is turned as the viewer plays it instead: the frames Qt shows,
/// each re-encoded on its own palette. Throws RotateError when the declared
/// sizes are over the limits or the budget, when no frame can be decoded,
/// or when writing fails.
QByteArray rotateGif(const QByteArray &gif, int turns);

/// The frames Qt shows of any animation (GIF or WebP content), turned and
/// written as a GIF animation, every frame whole on its own palette.
QByteArray rotateDisplayedFramesToGif(const QByteArray &bytes, int turns);

/// A one-frame GIF of the image, reduced to a 256-colour palette by Qt;
/// fully transparent pixels keep a transparent index. Throws RotateError.
QByteArray encodeStillGif(const QImage &image);
