/*
 * Multiplies the system's page count by its page size to get the memory in bytes.
 */
#include "platform/physical_memory.h"

#include <unistd.h>

qint64 physicalMemoryBytes()
{
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0)
    return 0;
  return qint64(pages) * qint64(pageSize);
}
