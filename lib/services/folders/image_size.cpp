#include "services/folders/folder_model.h"

#include "core/async.h"
#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"

#include <QPointer>

// The size comes from the same decode the viewer draws first (fitted to the
// screen, through the loader's cache), so showing the image costs nothing
// more; asked for as soon as an image becomes current, it also starts that
// decode before any widget is built.
QFuture<std::optional<QSize>> imageSize(WicConverter &converter, ImageLoader &loader, const QString &path)
{
  const QPointer<ImageLoader> images(&loader); // may be gone after the conversion
  std::optional<QString> display;
  try {
    display = co_await converter.displayPath(path, ConversionPriority::Current);
  } catch (...) {
    co_return std::nullopt; // a conversion that failed with an error is "none"
  }
  if (!display || !images)
    co_return std::nullopt;

  const DecodedImage decoded = co_await images->load(*display, images->displaySize(), DecodePriority::Current);
  if (decoded.image.isNull() || !decoded.fullSize.isValid())
    co_return std::nullopt;
  co_return decoded.fullSize;
}
