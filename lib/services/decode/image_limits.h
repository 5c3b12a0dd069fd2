#pragma once
// The one bound on the size of a picture that any decode or rotation of this
// program accepts, checked against the size declared in the file's header
// before anything is allocated.
//
// 2^28 pixels (268 megapixels, 16384 x 16384) is above any photograph a
// camera or phone makes today (the largest sensors give 150 to 200
// megapixels) and keeps one 32-bit frame at 1 GiB, so a rotation, which
// holds the decoded frame and its turned copy, stays near 2 GiB. A side
// beyond 65535 pixels is refused too: no encoder we write can store it.

#include <QSize>

inline constexpr qint64 kMaxImagePixels = qint64(1) << 28;
inline constexpr int kMaxImageSide = 65535;

/// True when a picture of this declared size may be decoded: both sides
/// positive, none over kMaxImageSide, at most kMaxImagePixels in all.
constexpr bool withinImageLimits(qint64 width, qint64 height)
{
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

inline bool withinImageLimits(QSize size) { return withinImageLimits(size.width(), size.height()); }

/// Qt's image readers refuse by default to allocate more than 256 MB, that
/// is photographs above 64 megapixels; the bound above needs 1 GiB for one
/// 32-bit frame. Raised once at start-up, before any thread decodes: the
/// limit is one unguarded value every reader reads.
inline constexpr int kImageAllocationLimitMb = int((kMaxImagePixels * 4) >> 20);
void raiseImageAllocationLimit();
