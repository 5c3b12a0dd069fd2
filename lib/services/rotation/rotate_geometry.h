#pragma once
// Geometry shared by the rotation writers: the eight symmetries of a
// rectangle (EXIF orientations, quarter turns, lossless JPEG operations)
// and the quarter-turn rotation of raw pixel buffers. Pure functions.

#include <QByteArray>
#include <QImageIOHandler>
#include <QRect>

/// A symmetry of the pixel grid as a 2x2 matrix on centred coordinates
/// (x to the right, y downwards): (x, y) -> (xx*x + xy*y, yx*x + yy*y).
struct Symmetry
{
  int xx = 1, xy = 0, yx = 0, yy = 1;
  friend bool operator==(const Symmetry &, const Symmetry &) = default;
  bool swapsAxes() const { return xx == 0; }
};

/// Clockwise quarter turns (any integer; taken modulo 4).
Symmetry quarterTurnSymmetry(int turns);

/// What Qt's auto-transform does for a reported transformation: mirror
/// and/or flip first, then a clockwise quarter turn.
Symmetry symmetryOf(QImageIOHandler::Transformations transformation);

/// The symmetry "first `first`, then `then`".
Symmetry compose(const Symmetry &then, const Symmetry &first);

/// Rotates a buffer of width x height pixels of bytesPerPixel bytes (rows
/// `stride` bytes apart) clockwise by turns (0..3) and returns it packed
/// (rows of newWidth * bytesPerPixel bytes).
QByteArray rotatePixels(const uchar *pixels, int width, int height, qsizetype stride, int bytesPerPixel,
                        int turns);

/// Where a rectangle of a canvas of canvasWidth x canvasHeight lands after
/// turning the canvas clockwise by turns (0..3).
QRect rotateRect(const QRect &rect, int canvasWidth, int canvasHeight, int turns);
