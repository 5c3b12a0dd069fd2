#include "decode_limit.h"

namespace worker {

bool fitsDecodeLimit(qint64 width, qint64 height)
{
  if (width <= 0 || height <= 0)
    return false;
  // Checked one factor at a time so that no product can overflow.
  if (width > kMaxDecodedBytes / 4 || height > kMaxDecodedBytes / 4)
    return false;
  return width * height <= kMaxDecodedBytes / 4;
}

} // namespace worker
