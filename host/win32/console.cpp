#include "console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace win32 {

namespace {

/// Reopens `stream` onto the console output device. Both the error code and
/// the stream returned are checked: some C run times report success and
/// give no stream.
bool reopenOnConsole(FILE *stream)
{
  FILE *reopened = nullptr;
  return freopen_s(&reopened, "CONOUT$", "w", stream) == 0 && reopened != nullptr;
}

} // namespace

ConsoleSetup setUpConsole()
{
  if (AttachConsole(ATTACH_PARENT_PROCESS))
    return ConsoleSetup::Attached;
  if (!IsDebuggerPresent() || !AllocConsole())
    return ConsoleSetup::None;
  if (!reopenOnConsole(stdout))
    _dup2(_fileno(stdout), 1);
  if (!reopenOnConsole(stderr))
    _dup2(_fileno(stdout), 2);
  // The C++ streams follow the reopened C streams.
  std::ios::sync_with_stdio();
  std::cout.clear();
  std::cerr.clear();
  std::wcout.clear();
  std::wcerr.clear();
  return ConsoleSetup::Allocated;
}

} // namespace win32
