#pragma once
// Runs one conversion in a forked child process.
//
// The decoders (jxrlib, LibRaw, libheif and its codecs) parse untrusted files;
// a fault in one of them, or a file that makes one loop forever, must cost one
// "ERR" answer, not the converter that every later request is waiting for.
// The parent never decodes anything and starts no threads, so forking it is
// safe; the child never returns into the parent's code (it leaves with _exit).

#include <functional>

namespace worker {

/// Seconds a single conversion may take before its child is killed.
inline constexpr unsigned kConversionTimeoutSeconds = 120;

/// Runs `task` in a child process with standard input from /dev/null and
/// standard output sent to standard error (libraries that print cannot disturb
/// the reply lines). True when the task returned true; false when it returned
/// false, threw, crashed, ran out of time, or the child could not be started.
bool runIsolated(const std::function<bool()> &task, unsigned timeoutSeconds = kConversionTimeoutSeconds);

} // namespace worker
