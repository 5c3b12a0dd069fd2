/*
 * Decodes with the named format alone, so content in another format fails to load.
 */
#include "ui/widgets/resource_picture.h"

#include <QImageReader>

QPixmap resourcePicture(const QString &path, const char *format)
{
  QImageReader reader(path, format);
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImage(reader.read());
}
