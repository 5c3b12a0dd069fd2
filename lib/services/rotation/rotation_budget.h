#pragma once
// What one rotation may read and hold. Every rotation path estimates, from
// the sizes declared in the file's headers and before allocating any
// pixel, what it would hold at its peak, and refuses (RotateError) a file
// whose estimate is over the budget. The per-pixel costs were measured
// (peak resident size of the path on 2048 x 2048 noise) and rounded up.

#include "services/decode/image_limits.h"
#include "services/rotation/rotate_error.h"

#include <QSize>

/// The most memory one rotation may take, file bytes included.
inline constexpr qint64 kRotationMemoryBudget = qint64(2) << 30;

/// The largest file a rotation reads: an uncompressed 32-bit picture at
/// the pixel bound (2^28 pixels of 4 bytes). Anything larger cannot hold a
/// picture that the pixel bound allows (compressed formats are smaller).
inline constexpr qint64 kMaxRotationFileBytes = kMaxImagePixels * 4;

/// A decoded 32-bit pixel and its turned copy.
inline constexpr qint64 kTurnBytesPerPixel = 8;

/// libwebp's encoder, lossless or lossy at quality 95, for each pixel of
/// the picture it encodes (its own ARGB copy, YUV planes, hash chains and
/// backward references): about 36 measured.
inline constexpr qint64 kWebpEncodeBytesPerPixel = 40;

/// What an animation holds for each pixel of its canvas while it is turned
/// frame by frame: the decoder's canvas and its previous one (Qt's GIF and
/// WebP readers or libwebp's animation decoder), the turned frame, and
/// libwebp's animation encoder (previous canvases, candidate sub-frames and
/// the encoder itself, about 48 measured).
inline constexpr qint64 kAnimationCanvasBytesPerPixel = 64;

/// What every frame of an animation adds until the whole file is written:
/// its encoded data, at most about 4 bytes a pixel (lossless WebP of noise;
/// LZW at worst 1.5). Frame count x canvas pixels is thus bounded too, by
/// what is left of the budget after the canvas.
inline constexpr qint64 kEncodedBytesPerFramePixel = 4;

/// Throws RotateError unless the declared picture is within the program's
/// pixel bound (image_limits.h).
inline void requireWithinImageLimits(qint64 width, qint64 height)
{
  if (!withinImageLimits(width, height))
    throw RotateError(QStringLiteral("The picture's declared size (%1 x %2) is beyond what can be turned")
                          .arg(width)
                          .arg(height));
}

/// Throws RotateError when a rotation's estimated peak is over the budget.
inline void requireWithinBudget(qint64 estimatedBytes, const QString &what)
{
  if (estimatedBytes < 0 || estimatedBytes > kRotationMemoryBudget)
    throw RotateError(
        QStringLiteral("Turning %1 would take about %2 MiB of memory, more than the %3 MiB allowed")
            .arg(what)
            .arg(estimatedBytes >> 20)
            .arg(kRotationMemoryBudget >> 20));
}

/// The estimated peak of turning an animation: the working canvases, plus
/// every frame's encoded data, plus the file itself.
inline qint64 animationEstimate(qint64 canvasPixels, qint64 frameCount, qint64 fileBytes)
{
  return canvasPixels * kAnimationCanvasBytesPerPixel +
         frameCount * canvasPixels * kEncodedBytesPerFramePixel + fileBytes;
}
