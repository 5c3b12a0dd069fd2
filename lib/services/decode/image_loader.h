#pragma once
// Decoded pictures for everyone who shows or measures an image: the current
// picture, its neighbours and the thumbnails.
//
// Concurrency policy: the loader lives on the interface thread and every
// public method is called there; it never decodes on that thread. Decodes
// run on the loader's own thread pool, ordered by priority (the current
// image, then its neighbours, then thumbnails), and their results come back
// to the interface thread in batches (one queued call takes every result
// that arrived meanwhile; only that hand-over list has a lock), where every
// future is finished and the cache is updated, so the maps need no lock. Equal requests (same
// path, file size, modification time and decode size) share one decode;
// each caller gets a future of its own (a QFuture holds one continuation).
// Pictures have a pool of a thread more than the machine has cores;
// thumbnails a pool of their own, of one thread fewer (at least one), so a
// request for the current image never queues behind the strip. No thumbnail
// starts while a decode of the current image is queued or running (those
// queued are taken back when one starts), so the strip never shares the
// cores with the picture on screen; otherwise thumbnails queue in their pool
// in request order. Picture decodes (current and neighbours) run at most one
// per core, decodes of the current picture at most one per core as well, so
// a held key never piles up more decodes than cores; no more pictures than
// threads enter their pool, the others wait here, the most urgent first,
// then in request order.
// A request no longer wanted is withdrawn: taken back from the pool if still
// queued (it never runs), its result dropped if running. Withdrawn futures
// finish at once with a null image and `withdrawn` set, never cancelled, so
// a coroutine awaiting one resumes normally. At destruction the queue is
// dropped and only running decodes are waited for.

#include "services/decode/image_decode.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

/// Which requests run first when the pool is busy.
enum class DecodePriority {
  Current,   ///< the image on screen
  Neighbour, ///< the images next to it, decoded ahead
  Thumbnail, ///< the strip
};

class ImageLoader : public QObject
{
  Q_OBJECT
public:
  /// Decodes one file at one size; called on pool threads, must be reentrant.
  using DecodeFunction = std::function<DecodedImage(const QString &path, DecodeSize size)>;

  static constexpr qint64 kDefaultFullSizeBudget = 256LL * 1024 * 1024;
  static constexpr qint64 kDefaultThumbnailBudget = 64LL * 1024 * 1024;

  /// A loader decoding with decodeImageFile on one thread more than there
  /// are cores: the strip's thumbnails may fill every core, and the image on
  /// screen still starts at once on the thread they leave.
  explicit ImageLoader(QObject *parent = nullptr);
  /// A loader with its own decode function and thread count (tests).
  ImageLoader(DecodeFunction decode, int threadCount, QObject *parent = nullptr);
  /// Drops the queued decodes and waits only for the running ones.
  ~ImageLoader() override;

  /// The first frame of the file at path, at the given size. Finishes on the
  /// interface thread; with a null image when the file is missing or cannot
  /// be decoded; never with an exception. A cached picture is a finished
  /// future at once.
  QFuture<DecodedImage> load(const QString &path, DecodeSize size, DecodePriority priority);

  /// Whether the picture of the file at path, at this size, is cached (a
  /// load would answer at once).
  bool holds(const QString &path, DecodeSize size) const;

  /// Withdraws every pending request of this kind whose path is not in
  /// keepPaths (the newest wanted set wins). Cached pictures stay.
  void withdrawExcept(DecodeKind kind, const QSet<QString> &keepPaths);

  /// Like withdrawExcept, but a decode already running is left to finish
  /// and answer its callers: while a key is held, the pictures decoded in
  /// passing can still be shown, and no finished work is thrown away.
  void withdrawQueuedExcept(DecodeKind kind, const QSet<QString> &keepPaths);

  /// Keeps only the cached pictures of this kind whose path is in keepPaths;
  /// the other kind's pictures stay. Until the next trim, decodes of this
  /// kind that end for another path (one left running when a key was held)
  /// still answer their callers but are not kept.
  void trimTo(DecodeKind kind, const QSet<QString> &keepPaths);

  /// Drops the cached full-resolution pictures of every path but this one:
  /// only the image on screen keeps its full-resolution pixels.
  void dropFullResolutionExcept(const QString &path);

  /// Forgets every cached picture, and decodes in flight are no longer shared
  /// nor stored: after a file was rewritten, later requests read the disk again.
  void clear();

  /// Upper bound of the bytes held by the cached pictures of one kind. The
  /// most recent picture is kept even when it alone exceeds the bound: it is
  /// usually the one on screen, whose pixels the view shares anyway.
  void setByteBudget(DecodeKind kind, qint64 bytes);
  qint64 cachedBytes(DecodeKind kind) const;

  /// The screen's size in device pixels: the main picture, its neighbours and
  /// the size shown in the information line all come from decodes fitted to
  /// it (a request of the same size shares one decode). Empty, the default:
  /// full resolution.
  void setDisplayBox(QSize box) { m_displayBox = box; }
  QSize displayBox() const { return m_displayBox; }
  DecodeSize displaySize() const { return DecodeSize::withinBox(m_displayBox); }

  /// A decode of the current picture is queued or running, or has ended and
  /// its picture is not painted yet: the strip's own work waits for the end
  /// of it (see currentPictureIdle).
  bool currentPictureBusy() const { return m_awaitingFrame || currentInFlight(); }

  /// The view has painted the current picture (or its failure state). After
  /// a decode of the current picture ends, until this call, the work ahead
  /// (neighbours, thumbnails) leaves one core to the interface thread, and
  /// decoded thumbnails are handed over after it: the picture's first frame
  /// is painted undisturbed. A view that never paints (hidden, minimised)
  /// holds them kFrameWaitMs at most.
  void currentPictureShown();
  static constexpr int kFrameWaitMs = 100;

  /// Decodes that ran to completion since the start (tests and benchmarks).
  int decodeCount() const { return m_decodeCount; }

Q_SIGNALS:
  /// No decode of the current picture is queued or running any more, and
  /// the last one's picture is painted (sent when that happens).
  void currentPictureIdle();

private:
  struct Key
  {
    QString path;
    qint64 fileSize = -1;
    qint64 modifiedMs = 0;
    DecodeSize size;
    bool operator==(const Key &) const = default;
  };
  friend size_t qHash(const Key &key, size_t seed = 0)
  {
    return qHashMulti(seed, key.path, key.fileSize, key.modifiedMs, key.size);
  }
  using Waiter = std::shared_ptr<QPromise<DecodedImage>>;

  /// One decode queued or running, and the callers waiting for it.
  struct Flight
  {
    Key key;
    int priority = 0;
    bool shared = true; // false after clear(): not joined, result not stored
    bool held = false;   // waiting in m_held, not in the pool
    bool inPool = false; // queued there or running, counted in m_thumbnailsInPool or m_picturesInPool
    QList<Waiter> waiters;
    std::unique_ptr<QRunnable> job; // owned here (no auto-delete), so tryTake is safe
  };

  /// The cached pictures of one kind, most recently used first.
  struct Cache
  {
    struct Entry
    {
      Key key;
      DecodedImage decoded;
    };
    std::list<Entry> recent;
    QHash<Key, std::list<Entry>::iterator> index;
    qint64 bytes = 0;
    qint64 budget = 0;
    std::optional<QSet<QString>> keep; // the last trim's paths, when trimmed

    void insert(const Key &key, const DecodedImage &decoded);
    void erase(std::list<Entry>::iterator entry);
    void evict();
  };

  void finish(quint64 id, const DecodedImage &decoded);
  void dispatch(quint64 id, Flight &flight);
  /// Called on a pool thread with a decode's result.
  void arrived(quint64 id, DecodedImage decoded);
  void deliverArrived();
  bool currentInFlight() const;
  static bool isThumbnail(const Flight &flight);
  bool canStart(const Flight &flight) const;
  void releaseSlot(Flight &flight);
  /// Takes the thumbnails still queued in their pool back here (a decode of
  /// the current picture has just started).
  void holdQueuedThumbnails();
  QThreadPool &poolOf(const Flight &flight) { return isThumbnail(flight) ? m_thumbnailPool : m_pool; }
  void startHeld();
  /// The waiters to answer "withdrawn"; none when the decode runs and
  /// dropRunning is false.
  QList<Waiter> withdraw(quint64 id, bool dropRunning);
  void withdrawUnwanted(DecodeKind kind, const QSet<QString> &keepPaths, bool dropRunning);
  Cache &cacheOf(DecodeKind kind) { return kind == DecodeKind::Thumbnail ? m_thumbnails : m_fullSize; }
  const Cache &cacheOf(DecodeKind kind) const
  {
    return kind == DecodeKind::Thumbnail ? m_thumbnails : m_fullSize;
  }

  const DecodeFunction m_decode;
  Cache m_fullSize;
  Cache m_thumbnails;
  std::unordered_map<quint64, Flight> m_flights; // queued or running, by id
  QHash<Key, quint64> m_shared;                  // the flight a new equal request joins
  quint64 m_nextId = 1;
  int m_decodeCount = 0;
  int m_thumbnailThreads = 1;  // threads of the thumbnails' pool
  int m_thumbnailsInPool = 0;  // queued there or running
  int m_pictureThreads = 1;    // at most this many other decodes in the pool
  int m_picturesInPool = 0;    // queued there or running
  int m_currentsInPool = 0;    // of which decodes of the current picture
  QList<quint64> m_held;       // the others, most urgent first, then oldest first
  QSize m_displayBox;
  bool m_awaitingFrame = false; // a current picture was handed over, not yet painted
  QTimer m_frameWait;           // ends m_awaitingFrame for a view that does not paint
  QList<std::pair<QList<Waiter>, DecodedImage>> m_answerAfterFrame; // thumbnails decoded meanwhile
  QMutex m_arrivedMutex; // guards m_arrived, filled by the pool's threads
  std::vector<std::pair<quint64, DecodedImage>> m_arrived;
  // Last: destroyed before the flights whose jobs they run.
  QThreadPool m_pool;          // pictures: the current one and its neighbours
  QThreadPool m_thumbnailPool; // thumbnails, one thread fewer than m_pool
};
