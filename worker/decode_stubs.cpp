/*
 * Neither function reads its file: JPEG XR always yields a null image, camera raw always "not a
 * raw".
 */
#include "decoders.h"

namespace worker {

QImage decodeJpegXr(const QString &) { return {}; }
std::optional<QImage> decodeCameraRaw(const QString &) { return std::nullopt; }

} // namespace worker
