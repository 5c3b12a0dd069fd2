// Windows paths may reach 32,767 UTF-16 units (Qt opens long ones through
// the "\\?\" form); a longer one cannot be opened at all. Every file system
// Windows writes (NTFS, FAT32, exFAT, ReFS) keeps one name to 255 UTF-16
// units, so a longer name names nothing that can exist.

#include "services/folders/path_length.h"

namespace {
constexpr qsizetype kLongestPath = 32767;
constexpr qsizetype kLongestName = 255;
} // namespace

bool pathTooLongToOpen(const QString &path)
{
  if (path.size() > kLongestPath)
    return true;
  qsizetype nameStart = 0;
  for (qsizetype i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path.at(i) == QLatin1Char('\\') || path.at(i) == QLatin1Char('/')) {
      if (i - nameStart > kLongestName)
        return true;
      nameStart = i + 1;
    }
  }
  return false;
}
