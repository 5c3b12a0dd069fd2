#pragma once
// The console of a GUI program: the parent's when there is one, a new one
// only while a debugger is attached. Plain Win32, no Qt.

namespace win32 {

enum class ConsoleSetup {
  Attached,  ///< the parent process's console
  Allocated, ///< a new console, standard output and error reopened onto it
  None,      ///< no console: output goes nowhere
};

/// Attaches to the parent's console; failing that, with a debugger present,
/// allocates one and reopens stdout and stderr onto "CONOUT$" (falling back
/// to descriptor duplicates when a reopen gives no stream).
ConsoleSetup setUpConsole();

} // namespace win32
