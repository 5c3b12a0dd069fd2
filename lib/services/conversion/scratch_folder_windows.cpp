#include "services/conversion/scratch_folder.h"

#include "services/conversion/converted_png.h"

#include "services/conversion/cache_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

std::unique_ptr<ScratchFolder> ScratchFolder::create(const QString &cacheFolder)
{
  const QDir cache(cacheFolder);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString name =
        QLatin1String(kScratchPrefix) + QString::number(QRandomGenerator::system()->generate64(), 36);
    if (cache.mkdir(name)) // fails when the name exists
      return std::unique_ptr<ScratchFolder>(new ScratchFolder(cache.filePath(name)));
  }
  return nullptr;
}

ScratchFolder::~ScratchFolder() { remove(); }

bool ScratchFolder::moveOut(const QString &name, const QString &destination) const
{
  const QFileInfo from(file(name));
  if (!from.isFile() || from.isSymLink())
    return false;
  return acceptConvertedPng(from.absoluteFilePath(), destination);
}

// The worker's request line carries any Windows path (none holds "|" or a
// line break), so no link is ever needed there.
std::optional<QString> ScratchFolder::link(const QString &, const QString &) const { return std::nullopt; }

void ScratchFolder::remove()
{
  if (std::exchange(m_removed, true))
    return;
  QDir(m_path).removeRecursively();
}
