/*
 * Reads total physical memory through GlobalMemoryStatusEx, which fails unless dwLength is set
 * first.
 */
#include "platform/physical_memory.h"

#include <windows.h>

qint64 physicalMemoryBytes()
{
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status))
    return 0;
  return qint64(status.ullTotalPhys);
}
