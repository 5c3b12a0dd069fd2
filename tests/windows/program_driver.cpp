// Drives the real quelt_zalb.exe the way a user would, from inside the same
// Windows session (Wine on a virtual display in CI): starts it on a folder,
// finds its window by process, reads its title, reads the picture's colour
// at the centre of the window, presses Right, clicks, closes the window and
// checks the exit code and how long the process took to end.
//
// Plain Win32, no Qt: it must not share anything with the program it checks.
//
//   program_driver.exe PROGRAM FOLDER SHOTS_FOLDER STEP...
// Steps, run in order; the first failure ends the run with exit code 1:
//   title=TEXT             wait (15 s) until the window's title is TEXT (UTF-8)
//   centre=RRGGBB          wait (15 s) until the pixel at the window's centre is
//                          that colour (each channel within 40)
//   key=right              press and release the Right arrow key
//   click=X,Y              left click at X,Y of the window (negative: from the right/bottom)
//   shot=NAME              save the window as SHOTS_FOLDER\NAME.bmp
//   sleep=MS               wait
//   close=MS               post WM_CLOSE; the process must end within MS with exit code 0

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring wide(const std::string &text)
{
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring &text)
{
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

struct Search
{
  DWORD pid;
  HWND found;
};

BOOL CALLBACK visitWindow(HWND hwnd, LPARAM param)
{
  auto *search = reinterpret_cast<Search *>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == search->pid && IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER)) {
    RECT r;
    GetWindowRect(hwnd, &r);
    if (r.right - r.left > 300 && r.bottom - r.top > 200) {
      search->found = hwnd;
      return FALSE;
    }
  }
  return TRUE;
}

HWND mainWindow(DWORD pid)
{
  Search search{pid, nullptr};
  EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The title as read: the invisible direction isolates (U+2066 to U+2069)
// the program puts around a file name are left out.
std::wstring titleOf(HWND hwnd)
{
  wchar_t buffer[512] = {};
  GetWindowTextW(hwnd, buffer, 512);
  std::wstring shown;
  for (const wchar_t *c = buffer; *c; ++c)
    if (*c < 0x2066 || *c > 0x2069)
      shown += *c;
  return shown;
}

// The window's pixels as 32-bit BGRA rows, top row first.
struct Pixels
{
  int width = 0, height = 0;
  std::vector<unsigned char> bgra;
  COLORREF at(int x, int y) const
  {
    const unsigned char *p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return RGB(p[2], p[1], p[0]);
  }
};

Pixels capture(HWND hwnd)
{
  Pixels pixels;
  RECT r;
  GetClientRect(hwnd, &r);
  pixels.width = r.right - r.left;
  pixels.height = r.bottom - r.top;
  if (pixels.width <= 0 || pixels.height <= 0)
    return pixels;
  HDC windowDc = GetDC(hwnd);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = pixels.width;
  info.bmiHeader.biHeight = -pixels.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memoryDc, bitmap);
  BitBlt(memoryDc, 0, 0, pixels.width, pixels.height, windowDc, 0, 0, SRCCOPY);
  GdiFlush();
  const auto *begin = static_cast<unsigned char *>(bits);
  pixels.bgra.assign(begin, begin + size_t(pixels.width) * size_t(pixels.height) * 4);
  SelectObject(memoryDc, old);
  DeleteObject(bitmap);
  DeleteDC(memoryDc);
  ReleaseDC(hwnd, windowDc);
  return pixels;
}

bool saveBmp(const Pixels &pixels, const std::wstring &path)
{
  FILE *file = _wfopen(path.c_str(), L"wb");
  if (!file)
    return false;
  BITMAPFILEHEADER header = {};
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof(info);
  info.biWidth = pixels.width;
  info.biHeight = -pixels.height;
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof(header) + sizeof(info);
  header.bfSize = DWORD(header.bfOffBits + pixels.bgra.size());
  fwrite(&header, sizeof(header), 1, file);
  fwrite(&info, sizeof(info), 1, file);
  fwrite(pixels.bgra.data(), 1, pixels.bgra.size(), file);
  return fclose(file) == 0;
}

bool similar(COLORREF a, COLORREF b)
{
  return std::abs(GetRValue(a) - GetRValue(b)) <= 40 && std::abs(GetGValue(a) - GetGValue(b)) <= 40 &&
         std::abs(GetBValue(a) - GetBValue(b)) <= 40;
}

void pressKey(HWND hwnd, WORD key)
{
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = inputs[1].ki.wVk = key;
  inputs[0].ki.dwFlags = inputs[1].ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}

void click(HWND hwnd, int x, int y)
{
  RECT r;
  GetClientRect(hwnd, &r);
  POINT p{x < 0 ? r.right + x : x, y < 0 ? r.bottom + y : y};
  ClientToScreen(hwnd, &p);
  SetForegroundWindow(hwnd);
  SetCursorPos(p.x, p.y);
  Sleep(150); // the pointer's arrival (hover) before the press
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &inputs[0], sizeof(INPUT));
  Sleep(60);
  SendInput(1, &inputs[1], sizeof(INPUT));
}

HANDLE g_program = nullptr; // ended on a failure, so that no test leaves it running

int fail(const std::string &what)
{
  if (g_program && WaitForSingleObject(g_program, 0) != WAIT_OBJECT_0)
    TerminateProcess(g_program, 99);
  std::printf("FAIL %s\n", what.c_str());
  std::fflush(stdout);
  return 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: program_driver PROGRAM FOLDER SHOTS_FOLDER STEP...\n");
    return 2;
  }
  const std::wstring program = argv[1], folder = argv[2], shots = argv[3];
  std::wstring commandLine = L"\"" + program + L"\" \"" + folder + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return fail("cannot start the program: error " + std::to_string(GetLastError()));
  g_program = process.hProcess;
  const DWORD started = GetTickCount();

  HWND hwnd = nullptr;
  while (!(hwnd = mainWindow(process.dwProcessId))) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
      return fail("the program ended before showing a window");
    if (GetTickCount() - started > 30000)
      return fail("no window after 30 s");
  }
  std::printf("ok window after %lu ms\n", GetTickCount() - started);

  for (int i = 4; i < argc; ++i) {
    const std::string step = narrow(argv[i]);
    const size_t eq = step.find('=');
    const std::string name = step.substr(0, eq), value = eq == std::string::npos ? "" : step.substr(eq + 1);
    if (name == "title") {
      const std::wstring wanted = wide(value);
      const DWORD since = GetTickCount();
      std::wstring seen;
      while ((seen = titleOf(hwnd)) != wanted && GetTickCount() - since < 15000)
        Sleep(50);
      if (seen != wanted)
        return fail("title \"" + narrow(seen) + "\", expected \"" + value + "\"");
      std::printf("ok title \"%s\"\n", value.c_str());
    } else if (name == "centre") {
      const unsigned long rgb = std::strtoul(value.c_str(), nullptr, 16);
      const COLORREF wanted = RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
      const DWORD since = GetTickCount();
      COLORREF seen = 0;
      bool matched = false;
      while (!matched && GetTickCount() - since < 15000) {
        const Pixels pixels = capture(hwnd);
        if (pixels.width > 0) {
          seen = pixels.at(pixels.width / 2, pixels.height / 2);
          matched = similar(seen, wanted);
        }
        if (!matched)
          Sleep(100);
      }
      char text[64];
      std::snprintf(text, sizeof text, "%02x%02x%02x", GetRValue(seen), GetGValue(seen), GetBValue(seen));
      if (!matched)
        return fail("centre pixel " + std::string(text) + ", expected " + value);
      std::printf("ok centre %s\n", text);
    } else if (name == "key" && value == "right") {
      pressKey(hwnd, VK_RIGHT);
      std::printf("ok key right\n");
    } else if (name == "click") {
      const int x = std::atoi(value.c_str());
      const int y = std::atoi(value.substr(value.find(',') + 1).c_str());
      click(hwnd, x, y);
      std::printf("ok click %d,%d\n", x, y);
    } else if (name == "shot") {
      const std::wstring path = shots + L"\\" + wide(value) + L".bmp";
      if (!saveBmp(capture(hwnd), path))
        return fail("cannot write " + narrow(path));
      std::printf("ok shot %s\n", value.c_str());
    } else if (name == "sleep") {
      Sleep(DWORD(std::atoi(value.c_str())));
    } else if (name == "close") {
      const DWORD limit = DWORD(std::atoi(value.c_str()));
      const DWORD since = GetTickCount();
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
      DWORD windowGone = 0;
      while (IsWindow(hwnd) && GetTickCount() - since < limit)
        Sleep(10);
      windowGone = GetTickCount() - since;
      if (WaitForSingleObject(process.hProcess, limit > windowGone ? limit - windowGone : 0) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        return fail("still running " + std::to_string(limit) + " ms after WM_CLOSE");
      }
      const DWORD took = GetTickCount() - since;
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      if (code != 0)
        return fail("exit code " + std::to_string(code));
      std::printf("ok closed in %lu ms (window gone after %lu ms), exit code 0\n", took, windowGone);
    } else {
      return fail("unknown step " + step);
    }
    std::fflush(stdout);
  }
  if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 0);
  return 0;
}
