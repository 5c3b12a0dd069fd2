// The argument list: the system's splitting rule and strict UTF-16 to UTF-8
// conversion, on crafted command lines, and on this process's own command
// line when started by CreateProcessW with an unpaired surrogate in it (a
// Linux command line cannot carry one).

#include "arguments.h"
#include "check.h"

#include <windows.h>

#include <string>
#include <vector>

using Args = std::vector<std::string>;

namespace {

struct Row
{
  const char *name;
  std::wstring commandLine;
  Args expected;
};

int runChild(const std::wstring &commandLine)
{
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  std::wstring buffer = commandLine; // CreateProcessW may write into it
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return -1;
  WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

} // namespace

int main()
{
  const Args own = win32::processArguments();
  if (!own.empty() && own[0] == "--child") {
    // Started by the parent below with: --child a<U+D800>b "C:\Photos\a b.jpg" "" <U+1F600>
    const Args expected{"--child", "", "C:\\Photos\\a b.jpg", "", "\xF0\x9F\x98\x80"};
    return own == expected ? 0 : 7;
  }

  const std::vector<Row> rows{
      {"no arguments", L"C:\\quelt_zalb.exe", {}},
      {"program path with spaces only", L"\"C:\\Program Files\\Q\\quelt_zalb.exe\"", {}},
      {"quoted path with a space", L"q.exe \"C:\\Photos\\a b.jpg\"", {"C:\\Photos\\a b.jpg"}},
      {"two plain arguments", L"q.exe a.jpg b.png", {"a.jpg", "b.png"}},
      {"outside the basic plane", L"q.exe \U0001F600.png", {"\xF0\x9F\x98\x80.png"}},
      {"accents and CJK", L"q.exe \u00e9t\u00e9 \u6f22", {"\xC3\xA9t\xC3\xA9", "\xE6\xBC\xA2"}},
      {"unpaired high surrogate", std::wstring(L"q.exe a") + wchar_t(0xD800) + L"b next", {"", "next"}},
      {"unpaired low surrogate", std::wstring(L"q.exe x ") + wchar_t(0xDC00), {"x", ""}},
      {"empty argument", L"q.exe \"\" after", {"", "after"}},
      {"trailing backslash before a quote", L"q.exe \"C:\\dir\\\\\"", {"C:\\dir\\"}},
      {"escaped quote", L"q.exe a\\\"b", {"a\"b"}},
      {"backslashes not before a quote", L"q.exe C:\\a\\b\\", {"C:\\a\\b\\"}},
      {"three backslashes and a quote", L"q.exe a\\\\\\\"b", {"a\\\"b"}},
  };
  for (const Row &row : rows)
    CHECK_CASE(row.name, win32::argumentsFromCommandLine(row.commandLine.c_str()) == row.expected);

  CHECK(win32::utf8FromUtf16(L"") == "");
  CHECK(win32::utf8FromUtf16(std::wstring(1, wchar_t(0xDFFF))) == "");

  // The same rule applied to this process's real command line.
  wchar_t self[MAX_PATH];
  CHECK(GetModuleFileNameW(nullptr, self, MAX_PATH) > 0);
  const std::wstring childLine = std::wstring(L"\"") + self + L"\" --child a" + wchar_t(0xD800) +
                                 L"b \"C:\\Photos\\a b.jpg\" \"\" \U0001F600";
  CHECK(runChild(childLine) == 0);
  return checkResult();
}
