#pragma once
// Whether the program runs from a Microsoft Store installation. Plain Win32, no Qt.

#include <string_view>

namespace win32 {

/// True when the path, lower-cased, holds "\windowsapps\".
bool isStoreInstallPath(std::wstring_view path);

/// isStoreInstallPath of this executable's resolved path.
bool runsFromStoreInstall();

} // namespace win32
