// Stands in for powershell.exe, explorer.exe and rundll32.exe beside the
// shell test (tst_shell_commands_windows): Windows looks for a program in
// the starting program's folder first, so these copies are the ones run.
// It writes the arguments it received, as Windows splits its command line
// (CommandLineToArgvW, the C runtime's rules), NUL-terminated in UTF-8, to
// %QZ_RECORD_DIR%\<its own name>.args; deletes %QZ_DELETE_FILE% when set;
// and exits with %QZ_EXIT_CODE% (0 when unset).

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring variable(const wchar_t *name)
{
  wchar_t value[4096];
  const DWORD n = GetEnvironmentVariableW(name, value, 4096);
  return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

std::string utf8(const wchar_t *text)
{
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
  if (n > 1)
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

} // namespace

int main()
{
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name(self);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  name = name.substr(0, name.rfind(L'.'));

  int count = 0;
  wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::wstring record = variable(L"QZ_RECORD_DIR") + L"\\" + name + L".args";
  if (FILE *out = _wfopen(record.c_str(), L"wb")) {
    for (int i = 1; i < count; ++i) {
      const std::string argument = utf8(arguments[i]);
      std::fwrite(argument.data(), 1, argument.size() + 1, out); // with its NUL
    }
    std::fclose(out);
  }
  LocalFree(arguments);
  const std::wstring doomed = variable(L"QZ_DELETE_FILE");
  if (!doomed.empty())
    DeleteFileW(doomed.c_str());
  const std::wstring code = variable(L"QZ_EXIT_CODE");
  return code.empty() ? 0 : int(std::wcstol(code.c_str(), nullptr, 10));
}
