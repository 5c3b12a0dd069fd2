#pragma once
// Writing a rotation back into an image file.
//
// Concurrency: rotateOnDisk() returns at once; reading, decoding, encoding
// and writing all run on a worker thread of a thread pool, never on the
// interface thread. Two rotations of the same file are not serialised (the
// viewer waits for one before starting another).
//
// The image is turned from the way the viewer shows it (EXIF orientation
// applied) and the file written carries no orientation that would turn it
// again. The encoder follows the file's extension: PNG, BMP, ICO through
// Qt; GIF frame by frame on its palettes (giflib); WebP as WebP (libwebp,
// animations whole); every other extension as JPEG, turned losslessly when
// the content is JPEG and its blocks allow it, else at quality 95.
// The file is replaced through a temporary file in its folder (QSaveFile):
// a failed write leaves the original bytes as they were, and so does a file
// replaced or changed after it was read (checked just before the rename).
//
// Every file is untrusted: only a regular file is read, at most
// kMaxRotationFileBytes of it, and the sizes its headers declare are
// checked against the pixel bound and the rotation's memory budget
// (rotation_budget.h) before any picture is allocated.

#include <QFuture>
#include <QString>

#include <functional>

class QThreadPool;

/// Turns the image in `path` clockwise by (quarterTurns AND 3) quarter turns
/// and writes it back. On completion the file holds the image turned, as
/// the viewer shows it (a damaged animation as far as it plays); otherwise
/// the rotation fails (a RotateError in the future) and the file is left as
/// it was: when the path is not a regular file or cannot be read or
/// written, when the content cannot be decoded, when its declared size is
/// over the pixel bound or the memory budget, when encoding fails, or when
/// the file holds several images (an animation, a multi-size icon) that its
/// format as named by the extension cannot hold: those are never flattened
/// to one.
QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns);

/// The same on a given pool (tests use a fresh one).
QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns, QThreadPool *pool);

/// The whole work, blocking: for worker threads only. Throws RotateError,
/// also when the file was replaced or changed after it was read (nothing is
/// written then).
void rotateFileNow(const QString &path, qint64 quarterTurns);

/// The same, calling beforeReplace between the read and the replace (tests
/// change the file there).
void rotateFileNow(const QString &path, qint64 quarterTurns, const std::function<void()> &beforeReplace);
