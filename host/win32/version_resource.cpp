// The version is read from the resource itself with the version API. A scan
// of the whole file for the UTF-16 text "ProductVersion" would stop at the
// first such text anywhere, and this very file's query string for
// VerQueryValueW is one, placed before the resource section.

#include "version_resource.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <vector>

namespace win32 {

std::optional<std::wstring> productVersionOfFile(const std::wstring &path)
{
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0)
    return std::nullopt;
  // VerQueryValueW hands back pointers into this block, so it must outlive their use; the text is
  // copied out before returning.
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
    return std::nullopt;

  struct Translation
  {
    WORD language;
    WORD codePage;
  };
  Translation *translations = nullptr;
  UINT translationBytes = 0;
  // The size check guarantees one whole entry before translations[0] is read.
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations),
                      &translationBytes) ||
      translationBytes < sizeof(Translation))
    return std::nullopt;

  wchar_t query[64];
  // Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\ProductVersion, 39
  // characters, well within the buffer.
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[0].language,
                translations[0].codePage);
  wchar_t *value = nullptr;
  UINT length = 0; // in characters, with the terminating zero when present
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<void **>(&value), &length) || !value)
    return std::nullopt;
  // The length may include the terminating zero, which would otherwise stay in the string and
  // upset comparisons.
  std::wstring text(value, length);
  const size_t end = text.find(L'\0');
  if (end != std::wstring::npos)
    text.resize(end);
  return text;
}

// Cuts first and trims second, so "1.4.0 +g12" becomes "1.4.0 " and then "1.4.0"; "+g12" leaves
// nothing and gives none.
std::optional<std::wstring> comparableVersion(std::wstring productVersion)
{
  const size_t plus = productVersion.find(L'+');
  if (plus != std::wstring::npos)
    productVersion.resize(plus);
  size_t first = 0;
  while (first < productVersion.size() && std::iswspace(productVersion[first]))
    ++first;
  size_t last = productVersion.size();
  while (last > first && std::iswspace(productVersion[last - 1]))
    --last;
  if (first == last)
    return std::nullopt;
  return productVersion.substr(first, last - first);
}

std::optional<std::wstring> resolvedExecutablePath()
{
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0)
      return std::nullopt;
    // A truncated name returns the full buffer size, so only a smaller length proves that it
    // fitted; otherwise 260 characters grow to 520, and so on.
    if (length < name.size())
      break;
    name.resize(name.size() * 2); // truncated: try with more room
  }
  // Access 0 is enough to ask for the final path, and sharing everything avoids conflicts with
  // other users of the file.
  HANDLE file = CreateFileW(name.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::wstring(name.data());
  std::wstring resolved;
  const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (needed > 0) {
    resolved.resize(needed);
    const DWORD written =
        GetFinalPathNameByHandleW(file, resolved.data(), needed, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // The measuring call counts the terminating zero, the filling call does not: needed 31,
    // written 30. Failure, or a path that has grown meanwhile, empties the string and selects the
    // unresolved name below.
    resolved.resize(written < needed ? written : 0);
  }
  CloseHandle(file);
  if (resolved.empty())
    return std::wstring(name.data());
  // With VOLUME_NAME_DOS this path starts with \\?\, unlike the fallback names.
  return resolved;
}

std::optional<std::wstring> ownProductVersion()
{
  const std::optional<std::wstring> path = resolvedExecutablePath();
  if (!path)
    return std::nullopt;
  const std::optional<std::wstring> version = productVersionOfFile(*path);
  if (!version)
    return std::nullopt;
  return comparableVersion(*version);
}

} // namespace win32
