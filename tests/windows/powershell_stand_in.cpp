// Stands in for powershell.exe in the Wine test of the program (Wine has no
// PowerShell with the .NET imaging classes). It records how it was started
// and answers the conversion worker's line protocol:
//   - its arguments, one per line (UTF-8, each line prefixed "ARG "), are
//     appended to the file named by QZ_STAND_IN_LOG;
//   - each request line "source|destination" is logged ("REQ ...") and
//     answered "OK" after copying the source's bytes to the destination (the
//     test's pictures hold PNG data under their own extension), or "ERR"
//     when the copy fails;
//   - it ends when its standard input ends.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t *text)
{
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
  if (n > 1)
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string &text)
{
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

void logLine(const std::string &line)
{
  wchar_t path[1024];
  if (!GetEnvironmentVariableW(L"QZ_STAND_IN_LOG", path, 1024))
    return;
  if (FILE *log = _wfopen(path, L"ab")) {
    std::fwrite(line.data(), 1, line.size(), log);
    std::fputc('\n', log);
    std::fclose(log);
  }
}

} // namespace

int main()
{
  int count = 0;
  wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  logLine("START");
  for (int i = 1; i < count; ++i) {
    std::string argument = utf8(arguments[i]);
    // One line per argument: line feeds inside one are shown as "\n".
    std::string shown;
    for (char c : argument)
      shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    logLine("ARG " + shown);
  }
  LocalFree(arguments);

  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, stdin)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    logLine("REQ " + line);
    const size_t bar = line.find('|');
    const bool copied = bar != std::string::npos &&
                        CopyFileW(wide(line.substr(0, bar)).c_str(), wide(line.substr(bar + 1)).c_str(), FALSE);
    std::fputs(copied ? "OK\r\n" : "ERR\r\n", stdout);
    std::fflush(stdout);
  }
  logLine("END");
  return 0;
}
