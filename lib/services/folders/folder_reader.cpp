#include "services/folders/folder_reader.h"

#include "services/folders/folder_model.h"
#include "services/folders/image_extensions.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

FolderListing readFolderOf(const QString &path, bool byDate)
{
  const QFileInfo target(path);
  FolderListing listing;
  listing.isFolder = target.isDir();
  listing.files = folderImages(listing.isFolder ? path : target.path(), byDate);
  return listing;
}

FileFacts readFileFacts(const QString &path)
{
  const QFileInfo file(path);
  FileFacts facts;
  if (!file.isFile())
    return facts;
  facts.isFile = true;
  facts.bytes = file.size();
  facts.modified = file.lastModified();
  return facts;
}

std::optional<QString> firstOpenable(const QStringList &paths)
{
  for (const QString &path : paths) {
    // The extension test comes first; a folder is the only other thing accepted.
    if (isImagePath(path) || QFileInfo(path).isDir())
      return path;
  }
  return std::nullopt;
}

FolderReader::FolderReader(DiskReads reads) : m_reads(std::move(reads)), m_pool(new QThreadPool)
{
  m_pool->setObjectName(QStringLiteral("folder-reader"));
  m_pool->setMaxThreadCount(kThreads);
}

FolderReader::~FolderReader()
{
  m_pool->clear();
  // A read of a local disk ends within the moment given here. A thread
  // inside a hung mount would hold the destruction for ever: its job holds
  // copies of everything it uses and its future's waiters check that they
  // still exist, so the pool is left to it. (At exit nothing is destroyed:
  // see docs/architecture.md.)
  if (m_pool->waitForDone(kDestructionWaitMs))
    delete m_pool;
}

QFuture<FolderListing> FolderReader::list(const QString &path, bool byDate)
{
  return QtConcurrent::run(m_pool, m_reads.listFolderOf, path, byDate);
}

QFuture<FileFacts> FolderReader::facts(const QString &path)
{
  return QtConcurrent::run(m_pool, m_reads.factsOf, path);
}

QFuture<std::optional<QString>> FolderReader::openable(const QStringList &paths)
{
  return QtConcurrent::run(m_pool, m_reads.openable, paths);
}
