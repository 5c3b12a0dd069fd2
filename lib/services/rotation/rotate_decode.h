#pragma once
// Decoding by content with Qt, as the viewer shows the image: Qt's
// auto-transform applies the EXIF orientation. Reentrant; runs on the
// rotation's worker thread.

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>

#include <optional>

struct DisplayedImage
{
  QImage image;          // upright, as displayed
  QByteArray format;     // Qt's name for the content's format ("png", "jpeg", ...)
  int imageCount = 1;    // frames of an animation, or images of an icon file
};

/// The first image as displayed, or nothing when Qt does not recognise or
/// cannot decode the content. Throws RotateError when the picture is
/// refused only for being larger than Qt's allocation limit.
std::optional<DisplayedImage> decodeDisplayed(const QByteArray &bytes);

/// The transformation Qt's auto-transform applies to this content (from its
/// EXIF orientation); none for formats without one.
QImageIOHandler::Transformations displayTransformation(const QByteArray &bytes);

/// The image turned clockwise by turns (0..3), same pixel format and palette.
QImage turnImage(const QImage &image, int turns);
