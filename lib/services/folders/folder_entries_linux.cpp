// readdir tells a regular file by its d_type without a stat, so a listing by
// name costs no stat for plain files; links and unknown types are followed
// with fstatat, and so is every kept file when its time is needed.
//
// A Linux file name is any bytes; the program carries paths as text. A name
// that is not valid UTF-8 (a Latin-1 "\xe9" from an old disk, say) decodes
// with U+FFFD in place of its bad bytes and names no file any more: shown,
// it would be a broken picture of a file that is fine. Such names are left
// out of the listing, and the log says so in one line per listing.

#include "services/folders/folder_entries.h"

#include <QFile>
#include <QtGlobal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

/// Bytes for one line of the log: printable ASCII as it is, every other byte
/// (controls, the backslash, anything from 0x80) as \xHH.
QByteArray loggable(QByteArrayView bytes)
{
  QByteArray line;
  for (const char c : bytes) {
    const uchar byte = uchar(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\')
      line += c;
    else
      line += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
  }
  return line;
}

/// True when `name` gives back exactly the bytes it was decoded from. Only a
/// name holding U+FFFD can have lost bytes, so the others cost nothing.
bool decodedWhole(const QString &name, const char *raw)
{
  return !name.contains(QChar::ReplacementCharacter) || QFile::encodeName(name) == QByteArrayView(raw);
}

} // namespace

std::vector<FolderEntry> listFolderFiles(const QString &folder, bool withTimes,
                                         const std::function<bool(const QString &)> &wanted)
{
  std::vector<FolderEntry> entries;
  DIR *dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir)
    return entries;
  const int dirFd = ::dirfd(dir);
  int leftOut = 0;
  QByteArray firstLeftOut;
  while (const dirent *entry = ::readdir(dir)) {
    const char *raw = entry->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
      continue;
    const bool knownRegular = entry->d_type == DT_REG;
    if (!knownRegular && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
      continue; // folders, FIFOs, sockets, devices
    QString name = QFile::decodeName(raw);
    if (!wanted(name))
      continue;
    if (!decodedWhole(name, raw)) {
      if (leftOut++ == 0)
        firstLeftOut = raw;
      continue;
    }
    FolderEntry kept;
    if (!knownRegular || withTimes) {
      struct stat info;
      // Follows links; a broken link or a file removed meanwhile is skipped.
      if (::fstatat(dirFd, raw, &info, 0) != 0 || !S_ISREG(info.st_mode))
        continue;
      kept.modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    }
    kept.name = std::move(name);
    entries.push_back(std::move(kept));
  }
  ::closedir(dir);
  if (leftOut > 0)
    qWarning("QUELT ZALB: %d image name(s) in %s left out: not valid UTF-8 (first: %s)", leftOut,
             loggable(QFile::encodeName(folder)).constData(), loggable(firstLeftOut).constData());
  return entries;
}

QString joinFolderPath(const QString &folder, const QString &name)
{
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}
