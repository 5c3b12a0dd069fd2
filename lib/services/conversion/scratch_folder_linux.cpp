#include "services/conversion/scratch_folder.h"

#include "services/conversion/cache_folder.h"
#include "services/conversion/converted_png.h"
#include "services/conversion/private_files.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<ScratchFolder> ScratchFolder::create(const QString &cacheFolder)
{
  QByteArray pattern = QFile::encodeName(cacheFolder + u'/' + QLatin1String(kScratchPrefix) + "XXXXXX");
  if (!::mkdtemp(pattern.data())) // made 0700
    return nullptr;
  return std::unique_ptr<ScratchFolder>(new ScratchFolder(QFile::decodeName(pattern)));
}

ScratchFolder::~ScratchFolder() { remove(); }

bool ScratchFolder::moveOut(const QString &name, const QString &destination) const
{
  // heif-dec creates its file with the mode it likes, and exits with success
  // after a short write on a full disk: only a complete PNG, made private
  // and flushed, is moved out.
  return acceptConvertedPng(file(name), destination);
}

std::optional<QString> ScratchFolder::link(const QString &name, const QString &source) const
{
  // Relative to the working folder, not to where the link lies.
  const QString target = QFileInfo(source).absoluteFilePath();
  const QString path = file(name);
  if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0)
    return std::nullopt;
  return path;
}

void ScratchFolder::remove()
{
  if (std::exchange(m_removed, true))
    return;
  removeEntry(AT_FDCWD, QFile::encodeName(m_path));
}
