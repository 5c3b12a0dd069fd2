// The frame theme: the AppsUseLightTheme read (DWORD only), the DWM call on
// a real window, and which messages mean the theme may have changed.

#include "check.h"
#include "frame_theme.h"

#include <windows.h>

namespace {

// Creates the key if it is missing and replaces the value with the given raw bytes under any
// registry type, so a test can store data whose type does not match. The size is in bytes and, for
// a string, includes the terminator.
void setValue(DWORD type, const void *data, DWORD size)
{
  HKEY key = nullptr;
  CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, win32::kPersonalizeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS);
  CHECK(RegSetValueExW(key, L"AppsUseLightTheme", 0, type, static_cast<const BYTE *>(data), size) ==
        ERROR_SUCCESS);
  RegCloseKey(key);
}

// The result is ignored, so removing a value that is already absent is no failure.
void removeValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, win32::kPersonalizeKey, L"AppsUseLightTheme"); }

} // namespace

int main()
{
  // Created without WS_VISIBLE, so nothing appears on screen, yet applyFrameTheme gets a real
  // top-level window handle.
  HWND window = CreateWindowExW(0, L"STATIC", L"frame theme", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  CHECK(window != nullptr);

  const DWORD zero = 0, one = 1;
  setValue(REG_DWORD, &zero, sizeof(zero));
  CHECK(win32::appsUseLightTheme() == std::optional<DWORD>(0));
  CHECK(win32::applyFrameTheme(window) == S_OK); // dark frame set

  setValue(REG_DWORD, &one, sizeof(one));
  CHECK(win32::appsUseLightTheme() == std::optional<DWORD>(1));
  CHECK(win32::applyFrameTheme(window) == S_OK); // light frame set

  // With its terminator this string takes 2 * 2 = 4 bytes, the size of a DWORD, so a check of the
  // size alone would let it through; only the type tells them apart.
  const wchar_t text[] = L"1";
  setValue(REG_SZ, text, sizeof(text));
  CHECK(!win32::appsUseLightTheme());
  CHECK(win32::applyFrameTheme(window) == S_FALSE); // nothing set

  // Again four bytes, and all zero: read without regard to the type, they would pass for the dark
  // setting.
  const BYTE binary[4] = {0, 0, 0, 0};
  setValue(REG_BINARY, binary, sizeof(binary));
  CHECK(!win32::appsUseLightTheme());

  const unsigned long long quad = 0;
  setValue(REG_QWORD, &quad, sizeof(quad));
  CHECK(!win32::appsUseLightTheme());

  removeValue();
  CHECK(!win32::appsUseLightTheme());
  CHECK(win32::applyFrameTheme(window) == S_FALSE);

  const wchar_t *immersive = L"ImmersiveColorSet";
  const wchar_t *other = L"Environment";
  CHECK(win32::isThemeChangeMessage(WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0));
  CHECK(win32::isThemeChangeMessage(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(immersive)));
  CHECK(!win32::isThemeChangeMessage(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(other)));
  // Here lParam is null, so the message has to be turned down without reading a string through it.
  CHECK(!win32::isThemeChangeMessage(WM_SETTINGCHANGE, SPI_SETWORKAREA, 0));
  // The right string under the wrong message: the text alone must not count.
  CHECK(!win32::isThemeChangeMessage(WM_PAINT, 0, reinterpret_cast<LPARAM>(immersive)));

  if (window)
    DestroyWindow(window);
  return checkResult();
}
