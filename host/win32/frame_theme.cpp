/*
 * Reads the user's light or dark app setting from the registry on every call, passes it to the DWM
 * for one window, and recognises the messages after which callers should apply it again.
 */
#include "frame_theme.h"

#include <dwmapi.h>

#include <cwchar>

namespace win32 {

namespace {
// Not named in the mingw-w64 headers; the attribute's number since Windows 10 build 18985.
constexpr DWORD kImmersiveDarkModeAttribute = 20;
} // namespace

std::optional<DWORD> appsUseLightTheme()
{
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                   &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

HRESULT applyFrameTheme(HWND window)
{
  const std::optional<DWORD> light = appsUseLightTheme();
  if (!light)
    return S_FALSE;
  // Only a stored 0 means dark; 1 or any other number gives FALSE.
  const BOOL dark = *light == 0 ? TRUE : FALSE;
  return DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

bool isThemeChangeMessage(UINT message, WPARAM, LPARAM lParam)
{
  if (message == WM_DWMCOLORIZATIONCOLORCHANGED)
    return true;
  // WM_SETTINGCHANGE may come without a name, and wcscmp must not receive a null pointer.
  if (message != WM_SETTINGCHANGE || lParam == 0)
    return false;
  return std::wcscmp(reinterpret_cast<const wchar_t *>(lParam), L"ImmersiveColorSet") == 0;
}

} // namespace win32
