/*
 * Supplies the Windows systemShell(): one instance, built on first call.
 */
#include "services/shell/shell_operations.h"

#include "services/shell/windows_shell_operations.h"

ShellOperations &systemShell()
{
  static WindowsShellOperations shell;
  return shell;
}
