// The program's resources, read back from this executable, which is linked
// with the program's own resource script: the version resource (through
// the version API), the manifest text and the icon group. This file holds
// the wide literal "ProductVersion" on purpose, as the program does: a scan
// of the whole file for the first such text finds it before the resource.

#include "check.h"
#include "version_resource.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The literal a direct VerQueryValueW call would use; kept in the file.
const wchar_t *volatile kQueryLiteral = L"\\StringFileInfo\\040904e4\\ProductVersion";

std::wstring widePath(const char *path)
{
  const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), length);
  wide.resize(wide.find(L'\0'));
  return wide;
}

/// The first UTF-16 "ProductVersion" followed by a zero unit anywhere in the
/// file, at an even offset: the whole-file scan the version API replaces.
size_t firstWideProductVersionOffset(const std::vector<char> &bytes)
{
  const std::wstring pattern = L"ProductVersion";
  std::string needle;
  for (wchar_t c : pattern) {
    needle += static_cast<char>(c & 0xFF);
    needle += static_cast<char>(c >> 8);
  }
  needle += std::string(2, '\0');
  for (size_t i = 0; i + needle.size() < bytes.size(); i += 2)
    if (std::equal(needle.begin(), needle.end(), bytes.begin() + long(i)))
      return i;
  return std::string::npos;
}

std::string resourceText(LPCWSTR type, LPCWSTR name)
{
  HRSRC found = FindResourceW(nullptr, name, type);
  if (!found)
    return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const char *data = static_cast<const char *>(LockResource(loaded));
  return data ? std::string(data, SizeofResource(nullptr, found)) : std::string();
}

} // namespace

int main(int argc, char **argv)
{
  CHECK(argc == 3);
  CHECK(kQueryLiteral[0] == L'\\');

  const std::optional<std::wstring> self = win32::resolvedExecutablePath();
  CHECK(self.has_value());
  if (self) {
    CHECK(win32::productVersionOfFile(*self) == std::optional<std::wstring>(L"1.0.2+2"));

    // The trap is real in this file: a wide "ProductVersion" precedes the
    // version resource, so a whole-file scan would read the wrong text.
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const HRSRC version = FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    CHECK(version != nullptr);
    const size_t scanHit = firstWideProductVersionOffset(bytes);
    CHECK(scanHit != std::string::npos);
    CHECK(scanHit + 64 < bytes.size());
    std::string afterHit(bytes.begin() + long(scanHit) + 30, bytes.begin() + long(scanHit) + 64);
    // What follows the first hit is not the version text "1.0.2+2".
    CHECK(afterHit.find(std::string("1\0.\0000\0.\0002\0", 10)) == std::string::npos);
  }
  CHECK(win32::ownProductVersion() == std::optional<std::wstring>(L"1.0.2"));

  // No version resource at all, and a ProductVersion of white space (and "+7").
  CHECK(!win32::productVersionOfFile(widePath(argv[1])));
  const std::optional<std::wstring> blank = win32::productVersionOfFile(widePath(argv[2]));
  CHECK(blank == std::optional<std::wstring>(L"  \t +7"));
  CHECK(blank && !win32::comparableVersion(*blank));
  CHECK(!win32::productVersionOfFile(L"C:\\no\\such\\file.exe"));

  struct Row
  {
    const wchar_t *input;
    const wchar_t *expected; // nullptr: none
  };
  const Row rows[] = {
      {L"1.0.2+2", L"1.0.2"},        {L" 1.0.3 ", L"1.0.3"}, {L"1.0.2", L"1.0.2"}, {L"1.0.2+", L"1.0.2"},
      {L"1.0.2 +build+x", L"1.0.2"}, {L"   ", nullptr},      {L"", nullptr},       {L"+2", nullptr},
      {L"\t\r\n", nullptr},
  };
  for (const Row &row : rows) {
    const std::optional<std::wstring> got = win32::comparableVersion(row.input);
    CHECK(row.expected ? got == std::optional<std::wstring>(row.expected) : !got);
  }

  // The manifest: asInvoker without UI access, PerMonitorV2, Windows 10.
  const std::string manifest = resourceText(RT_MANIFEST, MAKEINTRESOURCEW(1));
  CHECK(manifest.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos);
  CHECK(manifest.find(">PerMonitorV2</dpiAwareness>") != std::string::npos);
  CHECK(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);

  // The icon group 101: seven sizes, 32 bits per pixel, and it loads.
  const std::string group = resourceText(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
  CHECK(group.size() == 6 + 7 * 14);
  if (group.size() == 6 + 7 * 14) {
    const int expectedSizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7; ++i) {
      const unsigned char *entry = reinterpret_cast<const unsigned char *>(group.data()) + 6 + 14 * i;
      const int size = entry[0] == 0 ? 256 : entry[0];
      CHECK(size == expectedSizes[i]);
      CHECK((entry[6] | entry[7] << 8) == 32);
    }
  }
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
  CHECK(icon != nullptr);

  // The fixed version numbers 1.0.2.2.
  DWORD ignored = 0;
  if (self) {
    std::vector<unsigned char> block(GetFileVersionInfoSizeW(self->c_str(), &ignored));
    CHECK(!block.empty() && GetFileVersionInfoW(self->c_str(), 0, DWORD(block.size()), block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed);
    if (fixed) {
      CHECK(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00020002);
      CHECK(fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00020002);
    }
  }
  return checkResult();
}
