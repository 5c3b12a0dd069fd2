#pragma once
// A picture and its copies halved again and again, so that a large photo is
// painted from a copy near the size it takes on screen instead of being
// rescaled whole on every paint.
//
// Concurrency policy: the copies are made on their own thread pool from an
// implicitly shared QImage (read only there); the result comes back as a
// QFuture, and nothing is shared between threads after it finished.

#include <QFuture>
#include <QImage>
#include <QList>

class QThreadPool;

/// Copy 0 is the picture; copy k is half of copy k - 1, until a copy fits in
/// 256 x 256 or would lose a side. Every copy is in a format the raster
/// painter draws quickly (32-bit, premultiplied when it has alpha).
using ReducedCopies = QList<QImage>;

/// Only pictures larger than this on one side get halved copies.
inline constexpr int kReducedCopiesFrom = 512;

/// Makes the copies, on the calling thread.
ReducedCopies makeReducedCopies(const QImage &picture);

/// Makes the copies on the picture copies' pool.
QFuture<ReducedCopies> reducedCopiesInBackground(const QImage &picture);

/// The threads that copy pictures for the screen: the halvings and the copy
/// at the size on screen. Not Qt's global pool: the raster engine spreads its
/// own smooth scaling over that pool while the interface thread waits, so a
/// long copy queued there would hold a paint back until it ended.
QThreadPool &pictureCopiesPool();
