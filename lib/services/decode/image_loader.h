#pragma once
// Decoded pictures for everyone who shows or measures an image: the current
// picture, its neighbours and the thumbnails.
//
// Concurrency policy: the loader lives on the interface thread and every
// public method is called there; it never decodes there, nor looks at the
// disk. Each request states its class (JobClass: Current for the picture on
// screen, Neighbour for the ones decoded ahead, Thumbnail for the strip;
// no default), and the loader's JobScheduler decides when its decode starts
// (SchedulingLimits::forPictureDecodes: the current picture first, on a
// spare core if need be; no thumbnail beside it; a core left to the
// interface thread while it paints a new picture). Started decodes run on
// the loader's two pools (pictures; thumbnails at a lowered thread
// priority), and their results come back to the interface thread in
// batches (one queued call takes every result that arrived meanwhile; only
// that hand-over list has a lock), where every future is finished and the
// cache is updated, so the maps need no lock. Equal requests (same path and
// decode size) share one decode; each caller gets a future of its own (a
// QFuture holds one continuation).
// The file is looked at on a pool thread too: a decode reads its length and
// modification time before it decodes, and a cached picture is answered at
// once only within a second of a pool thread seeing the file at that
// version (a neighbour decoded ahead, stepped onto), otherwise once a pool
// thread has seen it unchanged again (a file rewritten meanwhile is decoded
// again). A missing file or a special one is answered as such, without a
// decode. See docs/architecture.md.
// A request no longer wanted is withdrawn: taken back if still queued (it
// never runs), stopped if running (its token is withdrawn, its reads fail,
// and its slot is free at once); its callers are answered at once with a
// null image and `withdrawn` set, never cancelled, so a coroutine awaiting
// one resumes normally. A stopped decode is never cached. At destruction
// every decode is withdrawn, the running ones are waited for (they stop
// within a read), and every caller is answered.

#include "services/decode/image_decode.h"
#include "services/scheduler/job_scheduler.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QElapsedTimer>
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

/// The class of a decode request: JobClass::Current (the image on screen),
/// Neighbour (decoded ahead) or Thumbnail (the strip).
using DecodePriority = JobClass;

class ImageLoader : public QObject
{
  Q_OBJECT
public:
  /// Decodes one file at one size; called on pool threads, must be reentrant.
  using DecodeFunction = std::function<DecodedImage(const QString &path, DecodeSize size)>;
  /// The same, given up once the token is withdrawn (decodeImageFileUntil).
  using WithdrawableDecodeFunction =
      std::function<DecodedImage(const QString &path, DecodeSize size, const CancelToken &token)>;

  static constexpr qint64 kDefaultFullSizeBudget = 256LL * 1024 * 1024;
  static constexpr qint64 kDefaultThumbnailBudget = 64LL * 1024 * 1024;

  /// A loader decoding with decodeImageFileUntil: pictures on as many cores
  /// as the machine has, plus the current picture's spare one; thumbnails on
  /// as many.
  explicit ImageLoader(QObject *parent = nullptr);
  /// A loader with its own decode function (tests): pictures on threadCount
  /// cores (at most the machine's) plus the spare one, thumbnails on
  /// threadCount - 1 (at least one).
  ImageLoader(WithdrawableDecodeFunction decode, int threadCount, QObject *parent = nullptr);
  /// The same with a decode function that cannot be stopped (tests).
  ImageLoader(DecodeFunction decode, int threadCount, QObject *parent = nullptr);
  /// Withdraws every decode, waits for the running ones to stop, answers
  /// every caller.
  ~ImageLoader() override;

  /// The first frame of the file at path, at the given size. Finishes on the
  /// interface thread; with a null image when the file is missing or cannot
  /// be decoded; never with an exception. A cached picture whose file a pool
  /// thread saw unchanged within kTrustedForMs (its decode, a check) is a
  /// finished future at once; an older one is answered once a pool thread
  /// has seen the file unchanged (a millisecond or so), or decoded again.
  QFuture<DecodedImage> load(const QString &path, DecodeSize size, JobClass jobClass);
  static constexpr qint64 kTrustedForMs = 1000;

  /// Whether the picture of the file at path, at this size, is cached (a
  /// load would answer without a decode, unless the file changed since).
  bool holds(const QString &path, DecodeSize size) const;

  /// Withdraws every pending request of this kind whose path is not in
  /// keepPaths (the newest wanted set wins). Cached pictures stay.
  void withdrawExcept(DecodeKind kind, const QSet<QString> &keepPaths);

  /// Like withdrawExcept, but of the decodes of a current picture already
  /// running, the one started first is left to finish and answer its
  /// callers: while a key is held, a picture decoded in passing can still
  /// be shown, and the newest request finds a core.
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
    DecodeSize size;
    bool operator==(const Key &) const = default;
  };
  friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, key.path, key.size); }
  /// The version of a file a picture was decoded from.
  struct Version
  {
    qint64 fileSize = -1;
    qint64 modifiedMs = 0;
    bool operator==(const Version &) const = default;
  };
  /// What a pool thread found at a path: a version, or why none.
  struct Looked
  {
    std::optional<Version> version;
    FileFailure failure = FileFailure::None;
  };
  static Looked lookAt(const QString &path);
  using Waiter = std::shared_ptr<QPromise<DecodedImage>>;

  /// One request in flight: checking a cached picture, or its decode queued
  /// or running, and the callers waiting for it.
  struct Flight
  {
    enum class Stage { Checking, Queued, Running };
    Key key;
    JobClass jobClass = JobClass::Thumbnail;
    Stage stage = Stage::Queued;
    bool shared = true;    // false after clear() or a stop: not joined, result not stored
    bool slotHeld = false; // running, its slot in the scheduler not yet given back
    JobScheduler::JobId job = 0;
    quint64 startOrder = 0; // when it started running: the first started is kept in passing
    std::optional<Version> cachedVersion; // Checking: the version of the cached picture
    QList<Waiter> waiters;
  };

  /// One answer from a pool thread.
  struct Arrival
  {
    quint64 id = 0;
    bool checked = false; // a cache check, not a decode
    Looked looked;
    DecodedImage decoded;
  };

  /// The cached pictures of one kind, most recently used first.
  struct Cache
  {
    struct Entry
    {
      Key key;
      Version version;
      qint64 seenAtMs = 0; // when a pool thread last saw the file at that version (m_seen)
      DecodedImage decoded;
    };
    std::list<Entry> recent;
    QHash<Key, std::list<Entry>::iterator> index;
    qint64 bytes = 0;
    qint64 budget = 0;
    std::optional<QSet<QString>> keep; // the last trim's paths, when trimmed

    void insert(const Key &key, const Version &version, qint64 seenAtMs, const DecodedImage &decoded);
    void erase(std::list<Entry>::iterator entry);
    void evict();
  };

  void submit(quint64 id);
  void startDecode(quint64 id, const CancelToken &token);
  void check(quint64 id);
  /// Called on a pool thread with an answer.
  void arrived(Arrival arrival);
  void deliverArrived();
  void checked(quint64 id, const Looked &looked);
  void finish(quint64 id, const Arrival &arrival);
  /// Stops a running decode: its token withdrawn, its slot given back.
  void stop(quint64 id, Flight &flight);
  bool currentInFlight() const;
  void tellIfIdle();
  /// The waiters to answer "withdrawn"; none when the decode runs and is kept.
  QList<Waiter> withdraw(quint64 id);
  void withdrawUnwanted(DecodeKind kind, const QSet<QString> &keepPaths, bool keepFirstRunning);
  Cache &cacheOf(DecodeKind kind) { return kind == DecodeKind::Thumbnail ? m_thumbnails : m_fullSize; }
  const Cache &cacheOf(DecodeKind kind) const
  {
    return kind == DecodeKind::Thumbnail ? m_thumbnails : m_fullSize;
  }

  const WithdrawableDecodeFunction m_decode;
  Cache m_fullSize;
  Cache m_thumbnails;
  std::unordered_map<quint64, Flight> m_flights; // checking, queued or running, by id
  QHash<Key, quint64> m_shared;                  // the flight a new equal request joins
  quint64 m_nextId = 1;
  quint64 m_startOrder = 0;
  QElapsedTimer m_seen; // the clock of Cache::Entry::seenAtMs
  bool m_closing = false; // in the destructor
  int m_decodeCount = 0;
  QSize m_displayBox;
  bool m_awaitingFrame = false; // a current picture was handed over, not yet painted
  QTimer m_frameWait;           // ends m_awaitingFrame for a view that does not paint
  QList<std::pair<QList<Waiter>, DecodedImage>> m_answerAfterFrame; // thumbnails decoded meanwhile
  QMutex m_arrivedMutex; // guards m_arrived, filled by the pools' threads
  std::vector<Arrival> m_arrived;
  JobScheduler m_scheduler;
  // Last: destroyed (after the destructor waited for them) before the rest.
  QThreadPool m_checks;        // looking at files before a cached picture is answered
  QThreadPool m_pool;          // pictures: the current one and its neighbours
  QThreadPool m_thumbnailPool; // thumbnails, at a lowered priority
};
