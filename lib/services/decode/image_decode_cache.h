#pragma once
// Decoded pictures shared by everyone who shows or measures an image.
//
// Concurrency policy: decode() may be called from any thread (normally the
// interface thread); it never decodes on the calling thread. Decoding runs
// on the cache's own thread pool. Requests for the same file version (path,
// size, modification time) and decode width that arrive while a decode is
// running share that decode; each caller still gets a future of its own
// (Qt keeps one continuation per future, so a future handed to two awaiting
// callers would resume only one of them). Finished decodes are kept in a small
// least-recently-used cache bounded by bytes. One mutex guards the maps; it
// is never held while decoding.

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPromise>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <list>
#include <memory>

/// One decoded first frame, EXIF orientation applied.
struct DecodedImage
{
  QImage image;   ///< null when the file could not be decoded
  QSize fullSize; ///< size of the full first frame (invalid on failure)
};

class ImageDecodeCache
{
public:
  /// The process-wide cache, created on first use.
  static ImageDecodeCache &instance();

  /// The first frame of the file at displayPath, scaled down to decodeWidth
  /// pixels wide (never enlarged; 0 = full size). Finishes with a null image
  /// when the file is missing or cannot be decoded; never with an exception.
  QFuture<DecodedImage> decode(const QString &displayPath, int decodeWidth);

  /// Forgets every decoded picture and every decode in flight (called after
  /// a file was rewritten: later requests read the disk again).
  void clear();

  /// Keeps only the cached pictures of these paths.
  void trimTo(const QSet<QString> &keepPaths);

  /// Upper bound of the bytes held by cached pictures. The most recent
  /// picture is kept even when it alone exceeds the bound: it is usually the
  /// one on screen, whose pixels are shared with the view anyway.
  void setByteBudget(qint64 bytes);
  qint64 cachedBytes() const;

  /// Number of decodes actually run since the start (for tests and benchmarks).
  int decodeCount() const { return m_decodeCount.load(); }

  /// Largest allocation, in megabytes, the decoder may make for one image:
  /// enough for a 16384 x 16384 picture in 32 bits; larger files fail cleanly.
  static constexpr int kAllocationLimitMb = 1024;
  static constexpr qint64 kDefaultByteBudget = 256LL * 1024 * 1024;

  ImageDecodeCache();
  ~ImageDecodeCache();

private:
  struct Key
  {
    QString path;
    qint64 fileSize = -1;
    qint64 modifiedMs = 0;
    int decodeWidth = 0;
    bool operator==(const Key &) const = default;
  };
  friend size_t qHash(const Key &key, size_t seed = 0)
  {
    return qHashMulti(seed, key.path, key.fileSize, key.modifiedMs, key.decodeWidth);
  }
  struct Entry
  {
    Key key;
    DecodedImage decoded;
    qint64 bytes = 0;
  };

  /// The callers waiting for one running decode.
  struct InFlight
  {
    QList<std::shared_ptr<QPromise<DecodedImage>>> waiters;
  };

  static QFuture<DecodedImage> addWaiter(InFlight &flight);
  void finish(const Key &key, quint64 generation, const std::shared_ptr<InFlight> &flight,
              const DecodedImage &decoded);
  void evictLocked();

  mutable QMutex m_mutex;
  std::list<Entry> m_recent; // most recently used first
  QHash<Key, std::list<Entry>::iterator> m_index;
  QHash<Key, std::shared_ptr<InFlight>> m_inFlight;
  qint64 m_bytes = 0;
  qint64 m_budget = kDefaultByteBudget;
  quint64 m_generation = 0; // raised by clear(): older decodes are not stored
  std::atomic<int> m_decodeCount{0};
  QThreadPool m_pool; // last: destroyed (and waited for) before the maps its jobs touch
};

/// Decodes the first frame of a file (EXIF orientation applied), scaled down
/// to decodeWidth when it is wider. Reentrant; runs on any thread.
DecodedImage decodeImageFile(const QString &path, int decodeWidth);
