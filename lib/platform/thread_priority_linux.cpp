#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// About a tenth of a normal thread's share of a busy core.
constexpr int kBackgroundNiceness = 10;
constexpr int kLowestNiceness = 19;

} // namespace

void lowerCurrentThreadPriority()
{
  thread_local bool lowered = false;
  if (std::exchange(lowered, true))
    return;
  // On Linux a thread has a niceness of its own, named by its thread id.
  // Relative to the one it started with (a program started niced stays below
  // its own interface thread); raising it needs no privilege, and on failure
  // the thread simply stays as it is.
  const id_t thread = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, thread);
  if (errno != 0)
    return;
  ::setpriority(PRIO_PROCESS, thread, std::min(kLowestNiceness, now + kBackgroundNiceness));
}
