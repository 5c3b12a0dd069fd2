#include "decode_limit.h"
#include "decoders.h"
#include "raw_geometry.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <libraw/libraw.h>
#include <memory>

namespace worker {

namespace {

struct ProcessedFree
{
  void operator()(libraw_processed_image_t *p) const { LibRaw::dcraw_clear_mem(p); }
};
using Processed = std::unique_ptr<libraw_processed_image_t, ProcessedFree>;

/// Copies an 8-bit bitmap made by LibRaw (RGB or grey, rows packed).
QImage fromBitmap(const libraw_processed_image_t &bitmap)
{
  if (bitmap.type != LIBRAW_IMAGE_BITMAP || bitmap.bits != 8
      || (bitmap.colors != 3 && bitmap.colors != 1))
    return {};
  const qint64 rowBytes = qint64(bitmap.width) * bitmap.colors;
  if (!fitsDecodeLimit(bitmap.width, bitmap.height)
      || qint64(bitmap.data_size) < rowBytes * bitmap.height)
    return {};
  const QImage::Format format = bitmap.colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
  return QImage(bitmap.data, bitmap.width, bitmap.height, rowBytes, format).copy();
}

/// The embedded preview when it is (nearly) as large as the raw, upright; else null.
QImage fullSizePreview(LibRaw &raw)
{
  const libraw_image_sizes_t &sizes = raw.imgdata.sizes;
  const QSize rawSize(sizes.width, sizes.height);
  libraw_thumbnail_t &thumb = raw.imgdata.thumbnail;
  if (thumb.tlength == 0 && (thumb.twidth == 0 || thumb.theight == 0))
    return {};
  // A preview LibRaw already knows to be small is not worth reading.
  if (thumb.twidth > 0 && thumb.theight > 0 && !previewCoversRaw(QSize(thumb.twidth, thumb.theight), rawSize))
    return {};
  if (raw.unpack_thumb() != LIBRAW_SUCCESS)
    return {};

  if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG && thumb.thumb && thumb.tlength > 0) {
    QByteArray bytes = QByteArray::fromRawData(thumb.thumb, qsizetype(thumb.tlength));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    if (!previewCoversRaw(size, rawSize) || !fitsDecodeLimit(size.width(), size.height()))
      return {};
    // The preview's own EXIF orientation wins when it has one; otherwise the
    // raw's orientation applies, unless the camera stored the preview already
    // turned (its sides are then swapped relative to the sensor's).
    const bool ownOrientation = reader.transformation() != QImageIOHandler::TransformationNone;
    reader.setAutoTransform(ownOrientation);
    QImage image = reader.read();
    if (image.isNull())
      return {};
    const bool sameAspect = (size.width() >= size.height()) == (rawSize.width() >= rawSize.height());
    if (!ownOrientation && sameAspect)
      image = applyRawFlip(image, sizes.flip);
    return image;
  }

  if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP) {
    if (!previewCoversRaw(QSize(thumb.twidth, thumb.theight), rawSize))
      return {};
    int error = 0;
    Processed bitmap(raw.dcraw_make_mem_thumb(&error));
    if (!bitmap || error != LIBRAW_SUCCESS)
      return {};
    const QImage image = fromBitmap(*bitmap);
    return image.isNull() ? image : applyRawFlip(image, sizes.flip);
  }
  return {};
}

/// Full demosaicing: camera white balance, 8-bit sRGB, turned by LibRaw itself.
QImage demosaiced(LibRaw &raw)
{
  if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS)
    return {};
  int error = 0;
  Processed bitmap(raw.dcraw_make_mem_image(&error));
  if (!bitmap || error != LIBRAW_SUCCESS)
    return {};
  raw.recycle(); // LibRaw's working buffers (about 10 bytes a pixel) go before the PNG is made
  QImage image = fromBitmap(*bitmap);
  if (!image.isNull())
    image.setColorSpace(QColorSpace::SRgb);
  return image;
}

} // namespace

std::optional<QImage> decodeCameraRaw(const QString &path)
{
  // LibRaw's state is large (hundreds of kilobytes): never on the stack.
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  libraw_output_params_t &params = raw->imgdata.params;
  params.use_camera_wb = 1;
  params.output_color = 1; // sRGB
  params.output_bps = 8;

  if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
    return std::nullopt; // not a raw LibRaw knows: the caller may try other readers

  // From here on the file is a raw: failures give a null image, not "not a raw".
  const libraw_image_sizes_t &sizes = raw->imgdata.sizes;
  if (!fitsDecodeLimit(sizes.width, sizes.height) || !fitsDecodeLimit(sizes.raw_width, sizes.raw_height))
    return QImage();

  QImage preview = fullSizePreview(*raw);
  if (!preview.isNull())
    return preview;
  return demosaiced(*raw);
}

} // namespace worker
