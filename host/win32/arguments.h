#pragma once
// The program's argument list from the process's UTF-16 command line.
// Plain Win32, no Qt: built into the Windows host and tested under Wine.

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

/// UTF-8 of a UTF-16 text; an empty string when it holds an invalid
/// character (an unpaired surrogate), never a replacement character.
std::string utf8FromUtf16(std::wstring_view text);

/// Splits a command line with the system's rule, drops the first element
/// (the program's path) and converts every other one with utf8FromUtf16.
/// Empty when the line cannot be split.
std::vector<std::string> argumentsFromCommandLine(const wchar_t *commandLine);

/// argumentsFromCommandLine of this process's own command line.
std::vector<std::string> processArguments();

} // namespace win32
