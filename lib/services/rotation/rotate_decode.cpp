#include "services/rotation/rotate_decode.h"

#include "services/rotation/rotate_error.h"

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
  result.format = reader.format();
  if (result.format.isEmpty())
    return std::nullopt;
  result.imageCount = qMax(1, reader.imageCount());
  const QSize size = reader.size();
  if (!reader.read(&result.image) || result.image.isNull()) {
    // A picture refused for its size is not undecodable: saying nothing
    // would report a rotation that never happened.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (size.isValid() && limit > 0 && qint64(size.width()) * size.height() * 4 > limit)
      throw RotateError(QStringLiteral("The picture (%1 x %2) is too large to be turned")
                            .arg(size.width())
                            .arg(size.height()));
    return std::nullopt;
  }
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
  turns &= 3;
  if (turns == 0)
    return image;
  // Exact multiples of 90 degrees take Qt's pixel-exact rotation path.
  return image.transformed(QTransform().rotate(90.0 * turns));
}
