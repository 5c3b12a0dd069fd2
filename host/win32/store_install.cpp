/*
 * Detects a Store installation from the executable's path alone.
 */
#include "store_install.h"

#include "version_resource.h"

#include <cwctype>
#include <string>

namespace win32 {

bool isStoreInstallPath(std::wstring_view path)
{
  std::wstring lower(path);
  for (wchar_t &c : lower)
    c = static_cast<wchar_t>(std::towlower(c));
  // Both separators count: C:\WindowsApps\x.exe matches, C:\MyWindowsApps\x.exe does not.
  return lower.find(L"\\windowsapps\\") != std::wstring::npos;
}

bool runsFromStoreInstall()
{
  const std::optional<std::wstring> path = resolvedExecutablePath();
  return path && isStoreInstallPath(*path);
}

} // namespace win32
