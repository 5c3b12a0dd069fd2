#pragma once
// The program's own version from its executable's version resource. Plain
// Win32, no Qt.

#include <optional>
#include <string>

namespace win32 {

/// The "ProductVersion" string of the file's version resource (of its first
/// language and code page), read with the system's version API; none when
/// the file has no version resource or no such string.
std::optional<std::wstring> productVersionOfFile(const std::wstring &path);

/// A product version as the update check compares it: the part before the
/// first "+", without surrounding white space; none when nothing is left.
std::optional<std::wstring> comparableVersion(std::wstring productVersion);

/// comparableVersion of this executable's product version.
std::optional<std::wstring> ownProductVersion();

/// The full path of this process's executable, symbolic links and the like
/// resolved; none on failure.
std::optional<std::wstring> resolvedExecutablePath();

} // namespace win32
