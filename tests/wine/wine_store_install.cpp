// The Store-installation test: the path rule, and this executable's own
// resolved path, run once from the build folder and once from a copy under
// a folder named WindowsApps in mixed case.

#include "check.h"
#include "store_install.h"

#include <string>

int main(int argc, char **argv)
{
  struct Row
  {
    const wchar_t *path;
    bool store;
  };
  const Row rows[] = {
      {L"C:\\Program Files\\WindowsApps\\Quelt.Zalb_1.0.2.0_x64__abc\\quelt_zalb.exe", true},
      {L"\\\\?\\C:\\Program Files\\WINDOWSAPPS\\X\\quelt_zalb.exe", true},
      {L"D:\\wInDoWsApPs\\x.exe", true},
      {L"C:\\Program Files\\QUELT ZALB\\quelt_zalb.exe", false},
      {L"C:\\Users\\me\\WindowsAppsBackup\\quelt_zalb.exe", false},
      {L"C:\\MyWindowsApps\\quelt_zalb.exe", false},
      {L"C:\\x\\WindowsApps", false},
      {L"", false},
  };
  for (const Row &row : rows)
    CHECK(win32::isStoreInstallPath(row.path) == row.store);

  const std::string expect = argc == 3 && std::string(argv[1]) == "--expect" ? argv[2] : "";
  CHECK(expect == "store" || expect == "not-store");
  CHECK(win32::runsFromStoreInstall() == (expect == "store"));
  return checkResult();
}
