/*
 * Hands out one shared shell object, built on first call.
 */
#include "services/file_service/shell_operations.h"

#include "services/file_service/windows_shell_operations.h"

ShellOperations &systemShell()
{
  static WindowsShellOperations shell;
  return shell;
}
