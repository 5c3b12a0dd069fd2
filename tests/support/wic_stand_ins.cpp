/*
 * Writes bash programs to disk that play the conversion children, and reads back the log they
 * append to. The worker is one script for every mode, steered by its arguments, while each
 * heif-dec script has its log path and behaviour written into it. Scripts and readers share only
 * the log file, so the line prefixes in the bash text and those the tests search for must change
 * together.
 */
#include "support/wic_stand_ins.h"

#include "support/isolated_test_main.h"

#include <QDir>
#include <QFile>

namespace wicstandin {
namespace {

// The delays come before the "read -t 0" probe, which consumes nothing, so a request sent too soon
// has time to arrive and be logged as EARLY. The line is split at its first bar: "a|b" gives src a
// and dst b. The -f test keeps cp from blocking on a pipe.
const char *const kWorkerScript = R"(#!/bin/bash
log="$1"; mode="$2"; reply="$3"
echo "START $$" >> "$log"
[ "$mode" = exit ] && exit 0
while IFS= read -r line; do
  echo "REQ $line" >> "$log"
  if [ "$mode" = hold ]; then
    while [ ! -e "$log.release" ]; do sleep 0.02; done
  fi
  [ "$mode" = slow ] && sleep 0.15
  if read -t 0; then echo "EARLY" >> "$log"; fi
  src="${line%%|*}"; dst="${line#*|}"
  case "$mode" in
    reply) cp -- "$src" "$dst" 2>/dev/null; echo "REP raw" >> "$log"; printf "$reply" ;;
    partial) head -c 10 -- "$src" > "$dst"; echo "REP ERR" >> "$log"; echo ERR ;;
    *) if [ -f "$src" ] && cp -- "$src" "$dst" 2>/dev/null; then echo "REP OK" >> "$log"; echo OK
       else echo "REP ERR" >> "$log"; echo ERR; fi ;;
  esac
done
echo "END" >> "$log"
)";

QString quoted(const QString &text)
{
  // Bash expands nothing inside single quotes, so only the quote itself is replaced: it's becomes
  // 'it'\''s'.
  QString escaped = text;
  escaped.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + escaped + u'\'';
}

void writeScript(const QString &path, const QString &text)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QVERIFY(testenv::writeFile(path, text.toUtf8()));
  QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString modeName(Mode mode)
{
  // The script has no branch for copy, slow or hold; they reach its "*)" case, as a misspelt word
  // would.
  switch (mode) {
  case Mode::Copy: return QStringLiteral("copy");
  case Mode::Slow: return QStringLiteral("slow");
  case Mode::Hold: return QStringLiteral("hold");
  case Mode::Reply: return QStringLiteral("reply");
  case Mode::Partial: return QStringLiteral("partial");
  case Mode::Exit: return QStringLiteral("exit");
  }
  return {};
}

QString workerScriptPath(const QString &folder)
{
  const QString path = folder + QStringLiteral("/wic_stand_in_worker.sh");
  // Bash reads a script as it runs, so a file that a running worker may be using is not rewritten.
  if (!QFileInfo::exists(path))
    writeScript(path, QString::fromUtf8(kWorkerScript));
  return path;
}

} // namespace

WorkerCommand worker(const QString &folder, const QString &log, Mode mode, const QString &reply)
{
  return {workerScriptPath(folder), {log, modeName(mode), reply}};
}

void heifDec(const QString &path, const QString &log, HeifMode mode)
{
  QString body = QStringLiteral("#!/bin/bash\necho \"BEGIN $1|$2\" >> %1\n").arg(quoted(log));
  switch (mode) {
  case HeifMode::Copy: body += QStringLiteral("cp -- \"$1\" \"$2\" || exit 1\n"); break;
  case HeifMode::SlowCopy: body += QStringLiteral("sleep 0.3\ncp -- \"$1\" \"$2\" || exit 1\n"); break;
  case HeifMode::Fail: body += QStringLiteral("echo \"FINISH $1\" >> %1\nexit 1\n").arg(quoted(log)); break;
  case HeifMode::NoOutput: break;
  case HeifMode::Truncated: body += QStringLiteral("head -c 60 -- \"$1\" > \"$2\" || exit 1\n"); break;
  case HeifMode::Numbered:
    body += QStringLiteral(
        "stem=\"${2%.png}\"\ncp -- \"$1\" \"$stem-1.png\" && cp -- \"$1\" \"$stem-2.png\" || exit 1\n");
    break;
  // exec turns bash into sleep under the same PID, so killing the logged PID ends the sleeper, and
  // the FINISH line added below is not reached.
  case HeifMode::Hang:
    body += QStringLiteral("echo \"PID $$\" >> %1\nprintf 'half a PNG' > \"$2\"\nexec sleep 60\n")
                .arg(quoted(log));
    break;
  }
  body += QStringLiteral("echo \"FINISH $1\" >> %1\nexit 0\n").arg(quoted(log));
  writeScript(path, body);
}

void powerShell(const QString &binFolder, const QString &argsFile, const QString &workerFolder,
                const QString &log)
{
  // printf repeats its format for each argument. The three paths are filled in by one arg() call,
  // so a "%2" inside a path stays as it is.
  const QString body = QStringLiteral("#!/bin/bash\nprintf '%s\\0' \"$@\" > %1\nexec %2 %3 copy\n")
                           .arg(quoted(argsFile), quoted(workerScriptPath(workerFolder)), quoted(log));
  writeScript(binFolder + QStringLiteral("/powershell"), body);
}

QStringList logLines(const QString &log)
{
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  // Text ending in a newline splits into one empty last part: "A\nB\n" gives A, B and "", which is
  // dropped.
  QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

QStringList linesStartingWith(const QString &log, const QString &prefix)
{
  QStringList matching;
  for (const QString &line : logLines(log))
    if (line.startsWith(prefix))
      matching.append(line);
  return matching;
}

QList<qint64> startedPids(const QString &log)
{
  QList<qint64> pids;
  for (const QString &line : linesStartingWith(log, QStringLiteral("START ")))
    pids.append(line.mid(6).toLongLong());
  return pids;
}

} // namespace wicstandin
