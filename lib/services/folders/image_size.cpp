#include "services/folders/folder_model.h"

#include "core/async.h"
#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"

#include <QPointer>

// The size comes from the same decode the viewer draws: a full-size decode
// through the loader's cache, so showing the image afterwards costs nothing more.
QFuture<std::optional<QSize>> imageSize(WicConverter &converter, ImageLoader &loader, const QString &path)
{
  const QPointer<ImageLoader> images(&loader); // may be gone after the conversion
  std::optional<QString> display;
  try {
    display = co_await converter.displayPath(path);
  } catch (...) {
    co_return std::nullopt; // a conversion that failed with an error is "none"
  }
  if (!display || !images)
    co_return std::nullopt;

  const DecodedImage decoded = co_await images->load(*display, DecodeSize::full(), DecodePriority::Current);
  if (decoded.image.isNull() || !decoded.fullSize.isValid())
    co_return std::nullopt;
  co_return decoded.fullSize;
}
