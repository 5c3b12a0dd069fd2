#include "isolated_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace worker {

bool runIsolated(const std::function<bool()> &task, unsigned timeoutSeconds)
{
  std::fflush(nullptr); // nothing buffered may be written twice
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0)
    return false;

  if (pid == 0) {
    // A fault in the child ends it plainly: no handler inherited from the
    // parent runs in a broken process, and the time limit below works even if
    // whoever started the converter left SIGALRM ignored.
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM})
      std::signal(signal, SIG_DFL);
    // A conversion nobody waits for any more (the converter was killed) stops.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(1);
    const int nullInput = ::open("/dev/null", O_RDONLY);
    if (nullInput >= 0)
      ::dup2(nullInput, STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::alarm(timeoutSeconds); // SIGALRM's default action ends the child
    bool ok = false;
    try {
      ok = task();
    } catch (...) {
      ok = false;
    }
    ::_exit(ok ? 0 : 1);
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace worker
