#include "services/folders/folder_model.h"

#include "core/async.h"
#include "services/decode/image_decode_cache.h"
#include "services/conversion/wic_converter.h"

// The size comes from the same decode the viewer draws: a full-size decode
// through the shared cache, so showing the image afterwards costs nothing more.
QFuture<std::optional<QSize>> imageSize(const QString &path)
{
  std::optional<QString> display;
  try {
    display = co_await WicConverter::instance().displayPath(path);
  } catch (...) {
    co_return std::nullopt; // a conversion that failed with an error is "none"
  }
  if (!display)
    co_return std::nullopt;

  const DecodedImage decoded = co_await ImageDecodeCache::instance().decode(*display, 0);
  if (decoded.image.isNull() || !decoded.fullSize.isValid())
    co_return std::nullopt;
  co_return decoded.fullSize;
}
