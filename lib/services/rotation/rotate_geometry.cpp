/*
 * Turns pixel grids in quarter steps, in three forms that must agree on clockwise: a 2x2 matrix, a
 * copied pixel buffer and a moved rectangle. JPEG rotation composes the matrices into one lossless
 * operation. GIF rotation gives a frame's rectangle and its pixels the same turn count, so their
 * sizes match.
 */
#include "services/rotation/rotate_geometry.h"

#include <cstring>

Symmetry quarterTurnSymmetry(int turns)
{
  // Masking folds negative counts too: -1 & 3 is 3.
  switch (turns & 3) {
  case 1: return {0, -1, 1, 0}; // (x, y) -> (-y, x): the top-left corner goes top-right
  case 2: return {-1, 0, 0, -1};
  case 3: return {0, 1, -1, 0};
  default: return {};
  }
}

Symmetry symmetryOf(QImageIOHandler::Transformations transformation)
{
  Symmetry flips;
  if (transformation & QImageIOHandler::TransformationMirror)
    flips.xx = -1;
  if (transformation & QImageIOHandler::TransformationFlip)
    flips.yy = -1;
  const bool turn = transformation & QImageIOHandler::TransformationRotate90;
  // With all three flags set, the flips give {-1, 0, 0, -1} and the turn makes it {0, 1, -1, 0},
  // three quarter turns.
  return turn ? compose(quarterTurnSymmetry(1), flips) : flips;
}

Symmetry compose(const Symmetry &then, const Symmetry &first)
{
  // Matrix product then * first; the order matters once a mirror meets a quarter turn.
  return {then.xx * first.xx + then.xy * first.yx, then.xx * first.xy + then.xy * first.yy,
          then.yx * first.xx + then.yy * first.yx, then.yx * first.xy + then.yy * first.yy};
}

QByteArray rotatePixels(const uchar *pixels, int width, int height, qsizetype stride, int bytesPerPixel,
                        int turns)
{
  turns &= 3;
  const int outWidth = (turns & 1) ? height : width;
  const int outHeight = (turns & 1) ? width : height;
  const qsizetype outStride = qsizetype(outWidth) * bytesPerPixel;
  QByteArray out(outStride * outHeight, Qt::Uninitialized);
  auto *dst = reinterpret_cast<uchar *>(out.data());
  for (int dy = 0; dy < outHeight; ++dy) {
    uchar *row = dst + dy * outStride;
    for (int dx = 0; dx < outWidth; ++dx) {
      // Maps backwards, so each output pixel is written once: a 3x2 image turned once reads (0,
      // 1), its bottom-left, for output (0, 0).
      int sx = dx, sy = dy;
      switch (turns) {
      case 1:
        sx = dy;
        sy = height - 1 - dx;
        break;
      case 2:
        sx = width - 1 - dx;
        sy = height - 1 - dy;
        break;
      case 3:
        sx = width - 1 - dy;
        sy = dx;
        break;
      default: break;
      }
      std::memcpy(row + qsizetype(dx) * bytesPerPixel, pixels + sy * stride + qsizetype(sx) * bytesPerPixel,
                  bytesPerPixel);
    }
  }
  return out;
}

QRect rotateRect(const QRect &rect, int canvasWidth, int canvasHeight, int turns)
{
  const int l = rect.x(), t = rect.y(), w = rect.width(), h = rect.height();
  switch (turns & 3) {
  // The old bottom edge becomes the left: on a 100x50 canvas, 20x10 at (10, 5) becomes 10x20 at
  // (35, 10).
  case 1: return {canvasHeight - (t + h), l, h, w};
  case 2: return {canvasWidth - (l + w), canvasHeight - (t + h), w, h};
  case 3: return {t, canvasWidth - (l + w), h, w};
  default: return rect;
  }
}
