#pragma once
// Stand-in programs for the conversion service's children, written as small
// bash scripts at test time: an imaging worker that speaks the line protocol
// and logs what it sees, a heif-dec, and a "powershell" for PATH.
//
// The worker's log holds one line per event, in order:
//   START <pid>        the process began
//   REQ <request line> a request arrived
//   EARLY              another request was already waiting before this one
//                      was answered (the service must never do that)
//   REP OK|ERR|raw     the reply just written
//   END                its input ended

#include "services/conversion/worker_command.h"

#include <QString>
#include <QStringList>

namespace wicstandin {

/// How the stand-in worker answers each request.
enum class Mode {
  Copy,    ///< copies a regular source to destination, "OK"; else "ERR" (like ours, reads no pipe)
  Slow,    ///< like Copy, 0.15 s after each request
  Hold,    ///< like Copy, but only once "<log>.release" exists
  Reply,   ///< copies, then writes the given bytes (a printf format) as its reply
  Partial, ///< writes the first 10 bytes of the source to the destination, "ERR"
  Exit,    ///< exits at once without reading
};

/// Writes the stand-in worker into folder (once) and returns the command
/// that runs it with this log and behaviour.
WorkerCommand worker(const QString &folder, const QString &log, Mode mode, const QString &reply = {});

/// How a stand-in heif-dec behaves.
enum class HeifMode {
  Copy,     ///< copies source to destination, exit 0
  SlowCopy, ///< like Copy after 0.3 s
  Fail,     ///< exit 1
  NoOutput,  ///< exit 0 without writing the destination
  Truncated, ///< exit 0 after writing the first 60 bytes of the source (a full disk)
  Numbered, ///< exit 0 after writing "<destination stem>-1.png" and "-2.png" (a file of several images)
  Hang,     ///< logs "PID <pid>", writes a few bytes to the destination, then sleeps for a minute
};

/// Writes a heif-dec stand-in at path that logs "BEGIN <src>|<dst>" and
/// "FINISH <src>" to log (nothing more from Hang but its PID).
void heifDec(const QString &path, const QString &log, HeifMode mode);

/// Writes "<binFolder>/powershell": it records its arguments, NUL-separated,
/// to argsFile and then behaves as the stand-in worker in Copy mode.
void powerShell(const QString &binFolder, const QString &argsFile, const QString &workerFolder,
                const QString &log);

/// The lines of a log (empty when it does not exist).
QStringList logLines(const QString &log);

/// Log lines that start with prefix.
QStringList linesStartingWith(const QString &log, const QString &prefix);

/// The PIDs of the START lines.
QList<qint64> startedPids(const QString &log);

} // namespace wicstandin
