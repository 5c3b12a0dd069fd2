#pragma once
// The one bound on how large a picture the converter agrees to decode.
//
// 512 MiB of 8-bit RGBA is 134 million pixels: every camera sold today (the
// 100-megapixel medium-format bodies give about 410 MiB) and large scans fit,
// while a file that merely declares 100000 x 100000 pixels in its header is
// refused before any pixel buffer is allocated. The decoders' own working
// buffers come on top of it (LibRaw's demosaicing needs about twice as much),
// so a refused picture is an "ERR" answer instead of the kernel killing the
// converter for lack of memory.

#include <QtGlobal>

namespace worker {

inline constexpr qint64 kMaxDecodedBytes = 512LL * 1024 * 1024;
inline constexpr int kMaxDecodedMegabytes = int(kMaxDecodedBytes / (1024 * 1024));

/// True when a picture of width x height pixels decoded as 8-bit RGBA stays
/// within kMaxDecodedBytes. Non-positive sizes never fit.
bool fitsDecodeLimit(qint64 width, qint64 height);

} // namespace worker
