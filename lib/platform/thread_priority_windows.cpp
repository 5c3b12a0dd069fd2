/*
 * Moves the calling thread to below-normal priority once; a thread_local flag skips later calls.
 */
#include "platform/thread_priority.h"

#include <windows.h>

#include <utility>

void lowerCurrentThreadPriority()
{
  thread_local bool lowered = false;
  if (std::exchange(lowered, true))
    return;
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}
