#pragma once
// The strip's thumbnails, 160 pixels wide, from wherever they come cheapest.
//
// A small source file is decoded straight to 160 px with the decoder's own
// scaling through the image loader (thumbnail priority), whose memory cache
// serves a repeat: for a photo of a few hundred kilobytes that is cheaper
// than reading a cached entry back. A large source is taken from the
// desktop's disk cache (ThumbnailCache::fetch: the entry when it is valid,
// otherwise a 256 px decode that is written for the next visit), scaled to
// 160 px off the interface thread and kept in a bounded memory cache of its
// own, so that scrolling back costs nothing. The file length tells the two
// apart (the stat the loader makes anyway): bench_thumbnail_source found an
// entry's read (about 1.4 ms) as dear as the 160 px decode of a JPEG of
// about 100 KiB; a 35 KiB one decodes in a third of that, a 1.7 MiB one
// takes fifteen times as long. Like the loader's thumbnails, disk fetches
// wait while the picture on screen is being decoded.
//
// A converted picture (a PNG in the converter's cache folder, handed over
// for a HEIC, TIFF or raw file) is the program's own file: it is decoded by
// the loader at the strip's width and never entered into the desktop's
// shared cache. Withdrawing a thumbnail also withdraws its conversion.
//
// Concurrency policy: interface thread only. Answers come back there as
// queued calls; nothing here waits. Which road a file takes, and whether a
// remembered picture is still that of the file, depends on its length and
// date: those are read first on a FolderReader of the provider's own (a
// strip on a hung mount holds its threads, never the window, nor the
// viewer's own reads), and handed on in the order asked (the strip asks
// nearest first), a read slower than kReadPatience holding back nobody. A request no longer wanted is withdrawn
// from the loader and from the disk cache alike, and its future ends at once
// with `withdrawn` set (as the loader's do). At destruction every pending
// future ends the same way.

#include "services/decode/image_decode.h"
#include "services/folders/folder_reader.h"
#include "services/folders/landing_order.h"

#include <QCache>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>

#include <chrono>
#include <memory>

class ImageLoader;
class ThumbnailCache;
class WicConverter;

class ThumbnailProvider : public QObject
{
  Q_OBJECT
public:
  static constexpr int kWidth = 160;
  /// Files of at least this many bytes go through the disk cache.
  static constexpr qint64 kDefaultLargeSourceBytes = 100 * 1024;
  /// The memory cache of scaled large thumbnails (a 160 x 120 picture is 75 KiB).
  static constexpr qint64 kDefaultByteBudget = 24LL * 1024 * 1024;
  /// How long a file's facts read holds back those asked after it.
  static constexpr std::chrono::milliseconds kReadPatience{100};

  ThumbnailProvider(ImageLoader &loader, ThumbnailCache &disk, QObject *parent = nullptr);
  ~ThumbnailProvider() override;

  /// The picture of the file at path at most 160 px wide (never enlarged),
  /// finished on the interface thread; a null image when the file is
  /// missing, special or cannot be decoded. A remembered picture is
  /// answered as soon as the file's length and date are read.
  QFuture<DecodedImage> thumbnail(const QString &path);

  /// Withdraws every pending thumbnail whose path is not in keepPaths (the
  /// items scrolled out of view), in the loader and in the disk cache.
  void withdrawExcept(const QSet<QString> &keepPaths);

  /// The converter whose cache files are ours (see above) and whose
  /// thumbnail conversions withdrawExcept withdraws too. It may go first:
  /// it is then forgotten.
  void attachConverter(WicConverter &converter);

  /// The reads of file facts (tests put stand-ins that wait, to play a hung mount).
  void setDiskReads(DiskReads reads) { m_reader.setReads(std::move(reads)); }

  void setLargeSourceBytes(qint64 bytes) { m_largeSourceBytes = bytes; }
  qint64 largeSourceBytes() const { return m_largeSourceBytes; }
  void setByteBudget(qint64 bytes) { m_scaled.setMaxCost(qsizetype(std::max<qint64>(0, bytes))); }
  qint64 cachedBytes() const { return m_scaled.totalCost(); }

private:
  /// The version of a file a picture was made from.
  struct Version
  {
    qint64 size = -1;
    qint64 modifiedMs = 0;
    bool operator==(const Version &) const = default;
  };
  struct Scaled
  {
    Version version;
    DecodedImage decoded;
  };
  using Waiter = std::shared_ptr<QPromise<DecodedImage>>;
  struct Pending
  {
    quint64 id = 0;
    Version version;
    QList<Waiter> waiters;
  };
  /// Requests waiting for their file's facts, or for the loader (small files).
  struct Waiting
  {
    quint64 id = 0;
    QList<Waiter> waiters;
  };

  void factsRead(const QString &path, quint64 id, const FileFacts &facts);
  void loadSmall(const QString &path, QList<Waiter> waiters);
  void fetchLarge(const QString &path, const Version &version, QList<Waiter> waiters);
  void startFetch(const QString &path, quint64 id);
  void startParked();
  void settle(const QString &path, quint64 id, const DecodedImage &decoded);

  bool isConvertedFile(const QString &path) const;

  ImageLoader &m_loader;
  ThumbnailCache &m_disk;
  QPointer<WicConverter> m_converter;
  QString m_convertedFolder; // with a final "/"; empty: none attached
  qint64 m_largeSourceBytes = kDefaultLargeSourceBytes;
  QCache<QString, Scaled> m_scaled{qsizetype(kDefaultByteBudget)}; // large sources, by path; cost in bytes
  QHash<QString, Waiting> m_reading;                                // facts being read, by path
  QHash<QString, Waiting> m_loading;                                // small sources in the loader
  QHash<QString, Pending> m_pending;                                // large sources on their way
  QList<std::pair<QString, quint64>> m_parked; // waiting for the current picture, in request order
  quint64 m_nextId = 1;
  LandingOrder m_order{kReadPatience}; // of the facts reads, by the ids of m_reading
  FolderReader m_reader; // reads lengths and dates; a hung one is left to its thread
};
