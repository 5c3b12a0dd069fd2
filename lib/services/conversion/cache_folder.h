#pragma once
// The conversion cache folder on disk, and what may be found in it besides
// converted PNGs: the converter program's temporary files and our scratch
// folders, both left only by a converter that was killed, and numbered images
// that heif-dec once wrote beside a cache name (for a file holding several).
//
// Concurrency: openCacheFolder walks the whole folder and runs on a pool
// thread, before the worker starts; it touches nothing of the service.

#include <QString>

#include <chrono>

/// How long one conversion may take. heif-dec is killed after it; the
/// converter program gives each decode the same time (worker/isolated_run.h).
inline constexpr std::chrono::milliseconds kConversionTimeLimit = std::chrono::seconds(120);

/// Name prefix of the converter program's temporary files: its process id
/// and "." follow, then mkstemp's "XXXXXX".
inline constexpr char kWorkerTemporaryPrefix[] = ".quelt_zalb_worker.";
inline QString workerTemporaryPrefixOf(qint64 pid)
{
  return QLatin1String(kWorkerTemporaryPrefix) + QString::number(pid) + u'.';
}
/// Name prefix of the service's scratch folders (see scratch_folder.h).
inline constexpr char kScratchPrefix[] = ".quelt_zalb_scratch.";

enum class CacheEntry {
  Other,     ///< a converted PNG, or anything that is not ours to remove
  Temporary, ///< a converter's temporary file or scratch folder, maybe still in use
  Stray,     ///< "<cache name>-<anything>.png": a numbered image heif-dec wrote beside a cache name
};

/// What an entry of the cache folder is, by its name alone.
CacheEntry classifyCacheEntry(const QString &name);

/// Creates the cache folder (ensureCacheFolder), removes strays and the
/// temporaries unchanged for longer than staleAge (a younger one may be in
/// use by the converter of another running viewer), and makes every file
/// left private to the user (files 0600, folders 0700 on Linux). Links are
/// never followed. False when the folder cannot be made.
bool openCacheFolder(const QString &folder, std::chrono::milliseconds staleAge);

/// The age past which a temporary is taken for abandoned: a heif-dec output
/// or the converter's temporary file lives at most one time limit, a link
/// to a source at most the two that the service waits for a reply.
constexpr std::chrono::milliseconds staleAgeFor(std::chrono::milliseconds timeLimit) { return 3 * timeLimit; }
