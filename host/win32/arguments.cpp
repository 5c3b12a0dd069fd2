/*
 * Turns a UTF-16 command line into UTF-8 arguments: Windows splits it, then each element is
 * converted on its own.
 */
#include "arguments.h"

#include <windows.h>

#include <shellapi.h>

namespace win32 {

std::string utf8FromUtf16(std::wstring_view text)
{
  if (text.empty())
    return {};
  const int length = static_cast<int>(text.size());
  // Without an output buffer the call only measures; given an explicit length, it counts no
  // terminating zero.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0)
    return {};
  std::string utf8(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), bytes, nullptr,
                          nullptr) != bytes)
    return {};
  return utf8;
}

std::vector<std::string> argumentsFromCommandLine(const wchar_t *commandLine)
{
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t **elements = CommandLineToArgvW(commandLine, &count);
  if (!elements)
    return arguments;
  // An element that fails conversion is kept as an empty string, so later arguments keep their
  // positions.
  for (int i = 1; i < count; ++i)
    arguments.push_back(utf8FromUtf16(elements[i]));
  LocalFree(elements);
  return arguments;
}

std::vector<std::string> processArguments() { return argumentsFromCommandLine(GetCommandLineW()); }

} // namespace win32
