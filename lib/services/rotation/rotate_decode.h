#pragma once
// Decoding by content with Qt, as the viewer shows the image: Qt's
// auto-transform applies the EXIF orientation. Every decode first reads
// the size the file declares (format by format, see declaredLayout) and
// refuses what is over the pixel bound or the rotation's memory budget.
// Reentrant; runs on the rotation's worker thread.

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>

#include <functional>

struct DisplayedImage
{
  QImage image;       // upright, as displayed
  QByteArray format;  // Qt's name for the content's format ("png", "jpeg", ...)
  int imageCount = 1; // frames of an animation, or images of an icon file
};

/// What a file says about its pictures before any is decoded.
struct DeclaredLayout
{
  QSize canvas;          // the largest picture (an animation's screen)
  qint64 frameCount = 1; // frames or icon images
  int bytesPerPixel = 4; // of a decoded picture (8 for 16-bit colour)
};

/// The layout declared by the file's headers: JPEG frame header, GIF screen
/// and frames, WebP canvas and frames, every image of an icon, else Qt's
/// reader. Throws RotateError when no size can be read, or when one is over
/// the pixel bound (image_limits.h).
DeclaredLayout declaredLayout(const QByteArray &bytes);

/// The first image as displayed. Throws RotateError when the declared size
/// is over the limits or the budget (with `extraBytesPerPixel` for what the
/// caller's encoder adds), or when Qt cannot decode the content.
DisplayedImage decodeDisplayed(const QByteArray &bytes, qint64 extraBytesPerPixel = 0);

/// The transformation Qt's auto-transform applies to this content (from its
/// EXIF orientation); none for formats without one.
QImageIOHandler::Transformations displayTransformation(const QByteArray &bytes);

/// The image turned clockwise by turns (0..3), same pixel format and palette.
QImage turnImage(const QImage &image, int turns);

/// One frame as Qt shows it: composed on the canvas, with its delay.
struct DisplayedFrame
{
  QImage image;
  int delayMs = 0;
};

/// Reads the frames of an animation the way the viewer plays them (Qt's
/// reader, which shows a damaged file up to where it breaks) and hands each
/// to `take`; returns the reader's loop count (-1 forever). Throws
/// RotateError when the declared layout is over the budget (with
/// `encoderBytesPerPixel` per canvas pixel for the caller's encoder) or no
/// frame at all can be read.
int readDisplayedFrames(const QByteArray &bytes, const std::function<void(const DisplayedFrame &)> &take);
