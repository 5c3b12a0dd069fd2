#pragma once
// The frame of a top-level window follows the system's app theme (light or
// dark). Plain Win32, no Qt.

#include <windows.h>

#include <optional>

namespace win32 {

/// The Personalize key holding AppsUseLightTheme, under HKEY_CURRENT_USER.
inline constexpr const wchar_t *kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

/// The AppsUseLightTheme value: only a REG_DWORD counts; none when missing
/// or of another type.
std::optional<DWORD> appsUseLightTheme();

/// Sets the window's immersive dark mode (DWM attribute 20) to true exactly
/// when the app theme is dark. Does nothing when the value cannot be read.
/// The DWM's result, or S_FALSE when nothing was set.
HRESULT applyFrameTheme(HWND window);

/// Whether a message tells that the app theme may have changed: the DWM's
/// colourisation change, or a setting change named "ImmersiveColorSet".
bool isThemeChangeMessage(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace win32
