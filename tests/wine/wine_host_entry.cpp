// The entry's preparations: the console (none under ctest: no parent
// console, no debugger) and COM as a single-threaded apartment, released
// when the apartment object ends.

#include "check.h"
#include "com_apartment.h"
#include "console.h"

#include <objbase.h>
#include <windows.h>

int main()
{
  // Under ctest this process has no console to attach to and no debugger:
  // nothing is created.
  CHECK(!IsDebuggerPresent());
  CHECK(win32::setUpConsole() == win32::ConsoleSetup::None);
  CHECK(GetConsoleWindow() == nullptr);

  {
    win32::ComApartment apartment;
    CHECK(apartment.result() == S_OK);
    // The thread is a single-threaded apartment now: a multi-threaded one is refused.
    CHECK(CoInitializeEx(nullptr, COINIT_MULTITHREADED) == RPC_E_CHANGED_MODE);
    {
      win32::ComApartment nested;
      CHECK(nested.result() == S_FALSE);
    }
    // The nested object's release did not end the apartment.
    CHECK(CoInitializeEx(nullptr, COINIT_MULTITHREADED) == RPC_E_CHANGED_MODE);
  }
  // Released: the thread can join another apartment kind.
  const HRESULT multi = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CHECK(multi == S_OK);
  if (SUCCEEDED(multi))
    CoUninitialize();
  return checkResult();
}
