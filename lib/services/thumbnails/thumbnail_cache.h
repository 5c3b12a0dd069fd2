#pragma once
// Thumbnails kept on disk in the shared cache of the desktop (see
// thumbnail_entry.h), so that a second visit to a large folder fills the
// strip without decoding, and file managers share the work.
//
// Concurrency policy: the cache lives on the interface thread and every
// public method is called there. Reading, decoding and writing run on the
// cache's own small pool (as many threads as cores: the first visit of a
// folder of large photos fills the strip at the speed of every core, while
// the picture on screen keeps a loader thread of its own);
// answers come back to the interface thread as queued calls, where each
// future is finished. Jobs are started by a JobScheduler (reads and fetches
// as thumbnails, on every thread; entry writes as disk-cache writes, one at
// a time), so the pool never holds more than it runs. A request no longer
// wanted is withdrawn: taken back from the scheduler when still waiting,
// its token set and its answer dropped when running (a fetch not yet past
// its entry read then decodes nothing); its future ends at once with none.
// At destruction the waiting jobs are dropped and only running ones
// (bounded: one small file, one scaled decode) are waited for.

#include "services/decode/image_decode.h"
#include "services/scheduler/job_scheduler.h"
#include "services/thumbnails/thumbnail_entry.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class ThumbnailCache : public QObject
{
  Q_OBJECT
public:
  using DecodeFunction = std::function<DecodedImage(const QString &path, DecodeSize size)>;
  using Answer = std::optional<CachedThumbnail>;

  /// The user's cache (largeThumbnailFolder), decoding with decodeImageFile
  /// on as many threads as cores.
  explicit ThumbnailCache(QObject *parent = nullptr);
  /// A cache in folder (a ".../thumbnails/large" path; empty: no disk
  /// cache), with its own decode function and thread count (tests, benchmarks).
  ThumbnailCache(QString folder, DecodeFunction decode, int threadCount, QObject *parent = nullptr);
  ~ThumbnailCache() override;

  /// The cached picture of the file at path, when a valid entry for its
  /// present version exists; none otherwise. Never decodes.
  QFuture<Answer> read(const QString &path);

  /// The cached picture when there is one; otherwise the file is decoded to
  /// fit 256 x 256 with the decoder's own scaling, the entry is written (an
  /// entry that was bad is replaced) and the picture answered. None when the
  /// file is missing, not a regular file, or cannot be decoded.
  QFuture<Answer> fetch(const QString &path);

  /// Writes the entry for a picture the caller decoded from the version of
  /// the file modified at modifiedMs: nothing is written when the file has
  /// changed since. The answer says whether the entry was written.
  QFuture<bool> store(const QString &path, const QImage &picture, QSize sourceSize, qint64 modifiedMs);

  /// Withdraws the pending reads and fetches whose path is not in keepPaths
  /// (the items scrolled out of view).
  void withdrawExcept(const QSet<QString> &keepPaths);

  QString folder() const { return m_folder; }

private:
  struct Job
  {
    QString path;
    std::function<void()> cancel; // ends the caller's future with a "nothing"
    JobScheduler::JobId scheduled = 0;
  };

  template <typename T>
  QFuture<T> submit(const QString &path, JobClass jobClass, std::function<T(const CancelToken &)> work,
                    T nothing);

  const QString m_folder;
  const DecodeFunction m_decode;
  std::unordered_map<quint64, Job> m_jobs; // waiting or running, by id
  quint64 m_nextId = 1;
  JobScheduler m_scheduler; // its waiting jobs are answered before m_jobs goes
  QThreadPool m_pool;       // last: destroyed before the jobs it runs
};
