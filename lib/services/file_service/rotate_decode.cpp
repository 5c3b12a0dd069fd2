/*
 * Decodes image bytes held in memory as they are to be displayed, reports the transformation that
 * display applies, and turns images by quarter turns.
 */
#include "services/file_service/rotate_decode.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

std::optional<DisplayedImage> decodeDisplayed(const QByteArray &bytes)
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  DisplayedImage result;
  // Asked before read(), because the reader may report an empty format once the image has been
  // read.
  result.format = reader.format();
  if (result.format.isEmpty())
    return std::nullopt;
  // A count of 0, given when the format cannot tell, becomes 1.
  result.imageCount = qMax(1, reader.imageCount());
  if (!reader.read(&result.image) || result.image.isNull())
    return std::nullopt;
  return result;
}

QImageIOHandler::Transformations displayTransformation(const QByteArray &bytes)
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  return reader.canRead() ? reader.transformation() : QImageIOHandler::TransformationNone;
}

QImage turnImage(const QImage &image, int turns)
{
  // Wraps any count into 0 to 3, negatives included: -1 becomes 3, 270 degrees.
  turns &= 3;
  if (turns == 0)
    return image;
  // Exact multiples of 90 degrees take Qt's pixel-exact rotation path.
  return image.transformed(QTransform().rotate(90.0 * turns));
}
