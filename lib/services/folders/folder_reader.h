#pragma once
// The viewer's reads of folders and file metadata, made off the interface
// thread: a folder on a slow or hung mount (a network share gone away) holds
// one of the reader's threads, never the window. Each answer is a future the
// interface thread awaits; the caller drops answers it no longer wants.
// See docs/architecture.md for where this pool sits among the others.

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QThreadPool;

/// What a path leads to, as the viewer lists it.
struct FolderListing
{
  bool isFolder = false; ///< the path itself is a folder (its images are listed)
  QStringList files;     ///< the images of the folder, or of the file's folder, in display order
};

/// What the information line tells about a file.
struct FileFacts
{
  bool isFile = false;
  qint64 bytes = 0;
  std::optional<QDateTime> modified; ///< local time
};

/// The listing of path: its own images when it is a folder, else the images
/// of the folder holding it (folderImages). Reads the disk.
FolderListing readFolderOf(const QString &path, bool byDate);
/// A regular file's length and modification time (links followed); nothing
/// for anything else. Reads the disk.
FileFacts readFileFacts(const QString &path);
/// The first of paths that is an image by its extension or an existing
/// folder, in their order. Reads the disk for the paths that are not images.
std::optional<QString> firstOpenable(const QStringList &paths);

/// The functions the reader runs; tests put stand-ins that wait, to play a
/// hung mount.
struct DiskReads
{
  std::function<FolderListing(const QString &path, bool byDate)> listFolderOf = readFolderOf;
  std::function<FileFacts(const QString &path)> factsOf = readFileFacts;
  std::function<std::optional<QString>(const QStringList &paths)> openable = firstOpenable;
};

class FolderReader
{
public:
  explicit FolderReader(DiskReads reads = {});
  /// Queued reads never start; running ones are given kDestructionWaitMs.
  /// A read stuck in a hung mount cannot be stopped: its pool is then left
  /// to it (its answer reaches nobody) rather than waited for.
  ~FolderReader();
  FolderReader(const FolderReader &) = delete;
  FolderReader &operator=(const FolderReader &) = delete;

  void setReads(DiskReads reads) { m_reads = std::move(reads); }

  QFuture<FolderListing> list(const QString &path, bool byDate);
  QFuture<FileFacts> facts(const QString &path);
  QFuture<std::optional<QString>> openable(const QStringList &paths);

  /// Threads of the pool: a few hung reads leave room for the others.
  static constexpr int kThreads = 4;
  static constexpr int kDestructionWaitMs = 100;

private:
  DiskReads m_reads;
  QThreadPool *m_pool;
};
