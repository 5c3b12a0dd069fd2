#include "services/decode/image_limits.h"

#include <QImageReader>

void raiseImageAllocationLimit()
{
  // Never lowered: a process that asked for more keeps it.
  if (QImageReader::allocationLimit() < kImageAllocationLimitMb)
    QImageReader::setAllocationLimit(kImageAllocationLimitMb);
}
