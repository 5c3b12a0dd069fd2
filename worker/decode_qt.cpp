#include "decode_limit.h"
#include "decoders.h"

#include <QImageReader>

namespace worker {

namespace {

QImage readChecked(QImageReader &reader, bool applyOrientation)
{
  reader.setAutoTransform(applyOrientation);
  // The header's size is checked before any pixel is allocated; Qt's own
  // allocation limit (set at start-up) backs this up for readers without one.
  const QSize size = reader.size();
  if (size.isValid() && !fitsDecodeLimit(size.width(), size.height()))
    return {};
  return reader.read(); // the first page or frame
}

} // namespace

QImage decodeWithQt(const QString &path, const QByteArray &format)
{
  QImageReader reader(path, format);
  reader.setDecideFormatFromContent(true);
  return readChecked(reader, true);
}

QImage decodeWithQt(QIODevice *device, const QByteArray &format, bool applyOrientation)
{
  QImageReader reader(device, format);
  reader.setDecideFormatFromContent(true);
  return readChecked(reader, applyOrientation);
}

} // namespace worker
