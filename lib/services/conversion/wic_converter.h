#pragma once
// Maps an image path to a path Qt can decode: the file itself for the seven
// natively decoded formats, otherwise a PNG converted once into the cache
// folder (by heif-dec for the HEIF family, else by the imaging worker).
//
// Concurrency: everything runs on the interface thread, driven by QProcess
// signals; nothing ever waits for a child process. Every conversion process's
// work is a job of one JobScheduler (see services/scheduler and
// docs/architecture.md), in the conversion's class: the picture on screen
// first, then preloads (one at a time, only while no current-picture run
// goes), thumbnails last and on every core but one; oldest first within a
// class; at most one process per core in all. heif-dec runs once per file.
// The imaging worker is one process at a time, started by the first request
// that needs it and shared by every later one; its requests are serial jobs:
// it holds one, the others wait in the scheduler's order. Requests for the
// same file version share one conversion for the whole run. The cache folder
// is opened (made private, cleared of leftovers) on a pool thread before the
// first worker starts; a later one only makes sure the folder is there. No child is waited for without a bound: heif-dec is killed
// after the time limit, the worker when a reply takes twice as long.
//
// The worker cannot be told to drop a request, so it is killed to stop one:
// when the conversion it holds is withdrawn (see below), and when the picture
// on screen needs it while it holds a preload or a thumbnail conversion of
// another file. The picture on screen never waits behind a long background
// conversion: the stopped one loses its work so far (the worker's partial
// file is removed), goes back to the queue in its place and is converted
// again from the start when its turn comes. A fresh worker serves the next
// request. The picture on screen waits for another picture's conversion.
//
// Preloads and thumbnails may be withdrawn (withdrawPreloadsExcept,
// withdrawThumbnailsExcept); a conversion asked both as a preload and as a
// thumbnail is withdrawn once neither wants it, one the picture on screen
// waits for never. A picture stepped away from (setPictureOnScreen) becomes
// a preload: the next withdrawal of preloads stops it unless it is still a
// neighbour.
//
// A converted file's cache key holds its modification time. It is read on
// a FolderReader of the service's own before anything else, with whether
// the file is a regular one (only such a file is handed to heif-dec): a file on a hung mount holds one
// of its threads, never the window. Requests of one path share the read.
// Reads land in the order they were asked, so that conversions keep their
// arrival order; one that takes longer than kKeyReadPatience (a hung
// mount) no longer holds back those asked after it.
//
// A thumbnail of a HEIF-family file is made by heif-thumbnailer (the file's
// own embedded thumbnail, or its picture scaled down), 256 pixels at most,
// into a cache file of its own: never a full-resolution conversion, unless
// the thumbnailer is missing or fails. Where the worker reduces pictures
// (setWorkerMakesThumbnails), the thumbnails of the other converted formats
// are its pictures reduced to 256 pixels, in a cache file of their own too.

#include "core/shared_future.h"
#include "services/conversion/conversion_failure.h"
#include "services/conversion/worker_command.h"
#include "services/folders/folder_reader.h"
#include "services/folders/landing_order.h"
#include "services/scheduler/job_scheduler.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QTimer;
class ReplyLineSplitter;
class ScratchFolder;

/// Who is waiting for a conversion.
enum class ConversionPriority {
  Current,   ///< the image on screen: goes before everything else
  Preload,   ///< a neighbour converted ahead of time
  Thumbnail, ///< a picture of the thumbnail strip: goes last
};

class WicConverter : public QObject
{
  Q_OBJECT
public:
  /// The program's service: the platform's worker and heif-dec beside the
  /// executable, and the platform's cache folder. Made once at start-up and
  /// handed to whoever converts.
  static std::unique_ptr<WicConverter> forThisProgram(QObject *parent = nullptr);

  /// A service with its own worker command, cache folder and heif-dec path
  /// (tests, benchmarks).
  WicConverter(WorkerCommand worker, QString cacheFolder, QString heifDecoder, QObject *parent = nullptr);
  /// Ends everything at once and posts nothing, so that it may go after the
  /// event loop has stopped: every child process (heif-dec, the worker) is
  /// killed and reaped, what they were writing is removed, and every waiting
  /// conversion ends with none.
  ~WicConverter() override;

  /// How long one conversion may take (kConversionTimeLimit unless changed,
  /// for tests): heif-dec is killed after it, the worker after twice it
  /// without a reply, and temporaries older than staleAgeFor(it) are removed
  /// from the cache folder when it is opened.
  void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

  /// The path to decode for an image: the path itself at once (no file access)
  /// for a native format, else the converted PNG, or none when conversion
  /// failed. Every caller asking for the same path and modification time gets
  /// the same answer for the whole run (each its own QFuture, since a QFuture
  /// carries a single continuation). The future may also end with an
  /// error (the cache folder or the worker could not be set up): callers
  /// treat it as none.
  ///
  /// Nothing is read on the calling thread: the answer comes once the
  /// file's modification time has been read (see above), even when the
  /// conversion is known. A Current request for a file whose preload or
  /// thumbnail conversion is under way shares it and moves it up to its class.
  /// A Thumbnail request of a HEIF-family file answers a PNG of at most
  /// kThumbnailSide pixels when heif-thumbnailer is set, of another format
  /// when the worker makes thumbnails (see above).
  QFuture<std::optional<QString>> displayPath(const QString &path, ConversionPriority priority);

  /// How long a source's facts read holds back those asked after it.
  static constexpr std::chrono::milliseconds kKeyReadPatience{100};

  /// The side of the box the thumbnails made by heif-thumbnailer fit in.
  static constexpr int kThumbnailSide = 256;
  /// libheif's heif-thumbnailer (empty, the default for a service made by
  /// hand: thumbnails are converted like pictures).
  void setHeifThumbnailer(QString program) { m_heifThumbnailer = std::move(program); }
  QString heifThumbnailer() const { return m_heifThumbnailer; }
  /// Whether the worker makes the thumbnails of the other converted files,
  /// reduced to kThumbnailSide (our converter program on Linux does; false,
  /// the default for a service made by hand: converted like pictures).
  void setWorkerMakesThumbnails(bool reduced) { m_workerThumbnails = reduced; }

  /// Withdraws the thumbnail conversions whose path is not in keepPaths (the
  /// items scrolled out of view): waiting ones are taken back, running
  /// processes stopped (heif-dec or heif-thumbnailer killed and their scratch
  /// folder removed, the worker killed and its partial file removed). Their
  /// callers get none at once; nothing is remembered as a failure, so a
  /// later request converts the file. A conversion that a picture on screen
  /// or a preload also waits for stays.
  void withdrawThumbnailsExcept(const QSet<QString> &keepPaths);

  /// The same for the preloads whose path is not in keepPaths (no longer
  /// neighbours; the newest wanted set wins). One that a thumbnail also
  /// waits for goes on as a thumbnail.
  void withdrawPreloadsExcept(const QSet<QString> &keepPaths);

  /// The picture on screen is now path: the conversions asked as Current
  /// for other files (their facts being read, or converting) go on as
  /// preloads, in the preloads' class, to be withdrawn like them.
  void setPictureOnScreen(const QString &path);

  /// Why the newest conversion of path gave none; None when it gave a PNG,
  /// is still running, or was never asked for. A transient failure
  /// (isTransient) is not kept: the next displayPath converts again.
  ConversionFailure failureOf(const QString &path) const { return m_failures.value(path, ConversionFailure::None); }

  /// The reads of a source's facts (its modification time, whether it is a
  /// regular file); tests put stand-ins that wait, to play a hung mount.
  void setDiskReads(DiskReads reads) { m_sourceReads.setReads(std::move(reads)); }

  /// The free bytes on the cache folder's disk, asked after a failure to
  /// tell a full disk (tests give their own; by default the file system's).
  using FreeSpaceProbe = std::function<qint64(const QString &folder)>;
  void setFreeSpaceProbe(FreeSpaceProbe probe) { m_freeSpace = std::move(probe); }

  /// Conversions waiting for their turn at the worker (not counting the one
  /// it holds): for tests and diagnostics.
  int workerRequestsQueued() const;

  /// The cache folder.
  QString dir() const { return m_dir; }
  /// The heif-dec program tried first for HEIF-family files.
  QString heifDec() const { return m_heifDec; }

private:
  /// How one converter run ended.
  enum class RunResult {
    Converted,   ///< the converter says it wrote the PNG
    Failed,      ///< it could not
    Interrupted, ///< it was stopped (time limit) or died, or the service went away
    Incomplete,  ///< it said it wrote the PNG, and what it wrote is not a whole one
    Withdrawn,   ///< taken back or stopped: no longer wanted
  };
  using RunCompletion = std::shared_ptr<QPromise<RunResult>>;
  static void finishRun(const RunCompletion &completion, RunResult result);
  struct HeifRun
  {
    RunCompletion done;
    std::shared_ptr<ScratchFolder> scratch; // where it writes
  };
  /// A conversion waiting for the worker (a job of m_conversionRuns), or held by it.
  struct WorkerRequest
  {
    enum class Stop {
      None,
      Withdrawn, ///< no longer wanted: its callers answered, the worker killed
      Displaced, ///< made room for the picture on screen: goes back to the queue
    };
    QString key;
    QString source;
    QString destination;
    int maxSide = 0; ///< a thumbnail's box, else 0
    RunCompletion done;
    JobScheduler::JobId job = 0; ///< 0 until submit returns
    bool endedAtStart = false;   ///< ended inside submit (no line could be written for it)
    bool sent = false;           ///< its line went to the worker
    Stop stop = Stop::None;
  };
  using WorkerRequestPtr = std::shared_ptr<WorkerRequest>;

  /// Requests of one source waiting for its facts (the cache key).
  using Answer = std::shared_ptr<QPromise<std::optional<QString>>>;
  struct KeyAsker
  {
    ConversionPriority priority;
    Answer answer;
  };
  struct KeyRead
  {
    quint64 id = 0; ///< its place in m_keyOrder
    QList<KeyAsker> askers;
  };
  /// The facts of path have come back, in their turn: its askers' conversions start.
  void keyRead(const QString &path, quint64 id, const FileFacts &facts);
  /// Ends the askers of priority whose path is not in keepPaths with none.
  void withdrawKeyReadsExcept(ConversionPriority priority, const QSet<QString> &keepPaths);
  static void forward(const QFuture<std::optional<QString>> &from, const Answer &to);

  QFuture<std::optional<QString>> convert(QString source, QString key, bool regularSource,
                                          ConversionPriority priority, CancelToken token);
  /// pictureKey: the key of the source's full conversion, the fallback.
  QFuture<std::optional<QString>> convertThumbnail(QString source, QString key, QString pictureKey,
                                                   bool regularSource, CancelToken token);
  /// The conversion of source (or its thumbnail) for the version of
  /// pictureKey, shared by every caller for the run.
  /// regularSource: the source was a regular file (or a link to one) when
  /// its key was read; only such a file is handed to heif-dec.
  QFuture<std::optional<QString>> sharedConversion(const QString &path, const QString &pictureKey,
                                                   bool regularSource, ConversionPriority priority,
                                                   bool thumbnail);
  /// However a conversion ends, its bookkeeping goes (unless withdrawn).
  struct RunEnd
  {
    QPointer<WicConverter> self;
    QString key;
    CancelToken token;
    ~RunEnd();
  };
  /// A preload or thumbnail conversion is now wanted by the picture on
  /// screen: its runs go first.
  void makeCurrent(const QString &key);
  /// A conversion has ended; one withdrawn was forgotten already (a new
  /// conversion of its key may run).
  void endRun(const QString &key, const CancelToken &token);
  /// Ends the askers of priority (Preload or Thumbnail) of the conversions
  /// whose source is not in keepPaths: see withdrawThumbnailsExcept.
  void withdrawConversionsExcept(ConversionPriority priority, const QSet<QString> &keepPaths);
  /// Takes back or stops a conversion no one wants any more.
  void withdrawConversion(const QString &key);
  /// The runs of a conversion under way move to its new class.
  void reclassifyRuns(const QString &key, ConversionPriority priority);

  QFuture<void> start();
  void launchWorker();
  void startWorkerProcess();
  void endStart(const char *error, ConversionFailure failure = ConversionFailure::None);
  /// heifDecode and heifRun take a source known to be a regular file.
  QFuture<RunResult> heifDecode(QString key, QString source, QString destination);
  /// Runs program (heif-dec or heif-thumbnailer) with options, the source
  /// and an output file in a scratch folder, when the scheduler gives it a
  /// core, and moves the output to destination.
  QFuture<RunResult> heifRun(QString key, QString program, QStringList options, QString source,
                             QString destination);
  /// The scheduler's class of a conversion's runs.
  JobClass jobClassOf(const QString &key) const;
  /// Asks the worker to convert source to destination, when the scheduler
  /// gives it its turn.
  /// maxSide: 0, or the side of the box a thumbnail is reduced to fit in.
  QFuture<RunResult> enqueue(QString key, QString source, QString destination, int maxSide);
  /// enqueue, then a look (off the interface thread) at what the worker
  /// says it wrote: a PNG that is not whole is Incomplete.
  QFuture<RunResult> workerConversion(QString key, QString source, QString destination, int maxSide);
  JobScheduler::Job workerJob(const WorkerRequestPtr &request);
  /// The request's turn has come: it goes to the worker, started if need be.
  void sendToWorker(const WorkerRequestPtr &request);
  void sendPending();
  /// The request the worker holds has ended (or was stopped): the next may go.
  void endPending(RunResult result);
  /// Stops the request the worker holds: the worker is killed.
  void stopPending(WorkerRequest::Stop how);
  /// The picture on screen waits for the worker while it holds a preload or
  /// thumbnail conversion: that one is stopped and queued again.
  void displaceForCurrent();
  /// Why a conversion gave none, found off the interface thread.
  QFuture<ConversionFailure> failureAfter(QString source, QString destination, RunResult last);
  void removeWorkerTemporaries(qint64 pid);
  std::optional<QByteArray> requestLine(const WorkerRequest &request, std::unique_ptr<ScratchFolder> &link);
  /// "source|destination", through a link when the source's path cannot be sent.
  std::optional<QByteArray> sourceLine(const WorkerRequest &request, std::unique_ptr<ScratchFolder> &link);
  void onWorkerOutput(QProcess *process);
  void onReply(const std::optional<QString> &line);
  /// The worker could not be started or its folder opened.
  void failWorkerRequests();
  void onWorkerExit(QProcess *process);

  const WorkerCommand m_command;
  const QString m_dir;
  const QString m_heifDec;
  QString m_heifThumbnailer;
  bool m_workerThumbnails = false;
  std::chrono::milliseconds m_timeLimit;

  QProcess *m_worker = nullptr;
  std::unique_ptr<ReplyLineSplitter> m_replies;
  bool m_starting = false; // a worker is being started
  bool m_cacheOpened = false; // the cache folder has been walked and cleared this run
  QList<std::shared_ptr<QPromise<void>>> m_startWaiters;
  WorkerRequestPtr m_pending;                     // the request the worker holds (or will, once started)
  QHash<QString, WorkerRequestPtr> m_workerByKey; // queued or held, not withdrawn, by conversion key
  std::unique_ptr<ScratchFolder> m_pendingLink;   // the source link of the pending request
  QTimer *m_replyTimer;                         // kills a worker that stays silent
  QHash<QString, SharedFuture<std::optional<QString>>> m_conversions;
  QHash<QString, ConversionFailure> m_failures; // by source path: the newest conversion's
  QHash<QString, KeyRead> m_keyReads;           // by source path
  LandingOrder m_keyOrder{kKeyReadPatience};
  FolderReader m_sourceReads; // a read stuck in a hung mount is left to its thread
  FreeSpaceProbe m_freeSpace;
  // Looks at cached files off the interface thread, one at a time: checks
  // end in the order they were asked, so requests reach the worker in
  // arrival order. Last: waits for its short jobs before the rest goes.
  QThreadPool m_fileChecks;
  QHash<QProcess *, HeifRun> m_decoders;        // heif-dec runs in progress or waiting to start
  QHash<QString, JobScheduler::JobId> m_heifJobs; // by conversion key, queued or running
  // Conversions under way, by key: their source, the token their steps
  // look at, and who waits for them. One the picture on screen waits for is
  // never withdrawn.
  struct Wanted
  {
    QString source;
    CancelToken token;
    bool current = false;
    bool preload = false;
    bool thumbnail = false;
  };
  QHash<QString, Wanted> m_wanted;
  QHash<QString, ConversionPriority> m_running; // conversions under way, by key: their class
  // Starts every conversion process's work: heif-dec and heif-thumbnailer
  // runs, and the worker's requests (serial: one at a time). Last: at its
  // destruction the runs still waiting are answered, and these maps must
  // still be there.
  JobScheduler m_conversionRuns;
};
