// The program itself (a child process in private folders) asked to close
// while it works: during a conversion by heif-dec, during a flood of
// thumbnail conversions, during a conversion by the imaging worker, during
// the decode of a very large picture (all offscreen) and while a key held on
// a private X server steps through a folder of photos. The process must end
// within half a second of the request, with exit code 0, leaving no child
// process and no scratch file. The close request is SIGTERM, which the
// program turns into the window's close.

#include "support/isolated_test_main.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr qint64 kCloseBudgetMs = 500;

QString programPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/quelt_zalb"); }

quint32 crc32Of(const QByteArray &bytes)
{
  return quint32(::crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

QByteArray chunk(const char *type, const QByteArray &data)
{
  QByteArray body = QByteArray(type, 4) + data;
  QByteArray out(4, '\0');
  qToBigEndian(quint32(data.size()), out.data());
  out += body;
  QByteArray crc(4, '\0');
  qToBigEndian(crc32Of(body), crc.data());
  return out + crc;
}

// A grey PNG of width x height, made row by row (Qt would need the whole
// picture in memory): tiny on disk, a full-size decode for the reader.
QByteArray largeGreyPng(int width, int height)
{
  QByteArray header(13, '\0');
  qToBigEndian(quint32(width), header.data());
  qToBigEndian(quint32(height), header.data() + 4);
  header[8] = 8; // bit depth
  header[9] = 0; // greyscale
  QByteArray raw;
  raw.reserve(qsizetype(width + 1) * height);
  QByteArray row(width + 1, char(0x60));
  row[0] = 0; // no filter
  for (int y = 0; y < height; ++y)
    raw += row;
  const QByteArray compressed = qCompress(raw, 9).mid(4); // a zlib stream after Qt's size prefix
  raw.clear();
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) +
         chunk("IEND", {});
}

// An RGB TIFF of width x height pixels (height a multiple of 16), deflated
// in strips of 16 rows that all point at one block of noise: a few hundred
// kilobytes, made at once, while its reader inflates every strip and the PNG
// made from it hardly compresses: seconds of work for the imaging worker.
QByteArray largeNoisyTiff(int width, int height)
{
  constexpr int kRowsPerStrip = 16;
  const int strips = height / kRowsPerStrip;
  QByteArray noise(qsizetype(width) * 3 * kRowsPerStrip, Qt::Uninitialized);
  quint32 state = 2463534242u;
  for (char &byte : noise) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    byte = char(state >> 24);
  }
  const QByteArray strip = qCompress(noise, 1).mid(4); // a zlib stream after Qt's size prefix

  struct Entry
  {
    quint16 tag, type;
    quint32 count, value;
  };
  constexpr quint16 kShort = 3, kLong = 4;
  constexpr int kEntries = 10;
  const quint32 ifdSize = 2 + kEntries * 12 + 4;
  const quint32 bitsAt = 8 + ifdSize;
  const quint32 offsetsAt = bitsAt + 6;
  const quint32 countsAt = offsetsAt + 4 * strips;
  const quint32 dataAt = countsAt + 4 * strips;
  const Entry entries[kEntries] = {
      {256, kLong, 1, quint32(width)},
      {257, kLong, 1, quint32(height)},
      {258, kShort, 3, bitsAt},
      {259, kShort, 1, 8}, // deflate
      {262, kShort, 1, 2}, // RGB
      {273, kLong, quint32(strips), offsetsAt},
      {277, kShort, 1, 3},
      {278, kLong, 1, kRowsPerStrip},
      {279, kLong, quint32(strips), countsAt},
      {284, kShort, 1, 1}, // pixels interleaved
  };
  QByteArray out;
  const auto put16 = [&out](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
  const auto put32 = [&](quint32 v) { put16(quint16(v & 0xFFFF)), put16(quint16(v >> 16)); };
  out.append("II*\0", 4);
  put32(8);
  put16(kEntries);
  for (const Entry &e : entries) {
    put16(e.tag), put16(e.type), put32(e.count);
    put32(e.value); // a single short sits in the low half, as little-endian wants
  }
  put32(0); // no further page
  for (int i = 0; i < 3; ++i)
    put16(8);
  for (int i = 0; i < strips; ++i)
    put32(dataAt);
  for (int i = 0; i < strips; ++i)
    put32(quint32(strip.size()));
  return out + strip;
}

// Whether a process still runs. A zombie counts as gone: it runs nothing;
// so does a process that is exiting (the kernel's PF_EXITING flag): it was
// killed and runs no code of its own again, while the kernel frees its
// memory (a few tens of milliseconds for the worker's decoding child, which
// its SIGKILL reaches only when the worker dies). Any other state is a
// process left behind.
bool processExists(qint64 pid)
{
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return false;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0)
    return true;
  // After the name: state, ppid, pgrp, session, tty, tpgid, flags.
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  constexpr quint64 kExiting = 0x4;
  return fields.size() > 6 && fields[0] != "Z" && (fields[6].toULongLong() & kExiting) == 0;
}

QStringList filesUnder(const QString &folder)
{
  QStringList found;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    found.append(QDir(folder).relativeFilePath(it.next()));
  return found;
}

// One run of the program in a private world of its own.
class ProgramRun
{
public:
  /// display: an X server to show the window on (xcb); offscreen when empty.
  ProgramRun(const QString &program, const QString &picture, const QString &display = {})
      : m_home(testenv::root() + "/home-XXXXXX")
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("TMPDIR", home + "/tmp");
    env.insert("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
    if (!display.isEmpty()) {
      env.insert("DISPLAY", display);
      env.remove("XAUTHORITY"); // the private server lets local clients in
      env.remove("WAYLAND_DISPLAY");
    }
    env.insert("QZ_STAND_IN_LOG", home + "/heif-dec.log");
    for (const char *folder : {"/config", "/cache", "/data", "/runtime", "/tmp"})
      QDir().mkpath(home + folder);
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_process.setProcessEnvironment(env);
    m_process.setProgram(program);
    m_process.setArguments({picture});
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start();
  }

  ~ProgramRun()
  {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }

  bool started() { return m_process.waitForStarted(10000); }
  QString home() const { return m_home.path(); }
  qint64 pid() const { return m_process.processId(); }
  bool running() const { return m_process.state() == QProcess::Running; }

  /// Asks the program to close; the milliseconds until it ended, or -1 when it did not within 20 s.
  qint64 closeAndTime()
  {
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(20000))
      return -1;
    return clock.elapsed();
  }

  QProcess &process() { return m_process; }

private:
  QTemporaryDir m_home;
  QProcess m_process;
};

// The resident memory of a process, in MiB (0 once it is gone).
qint64 residentMib(qint64 pid)
{
  QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
  if (!statm.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) / (1024 * 1024) : 0;
}

// A copy of the program with the imaging worker (every conversion starts
// it first) and a heif-dec beside it that records its process and then
// takes a minute, as a large file would; a folder of HEIC files to show.
struct SlowInstall
{
  QTemporaryDir folder{testenv::root() + "/install-XXXXXX"};
  QString program() const { return folder.filePath("quelt_zalb"); }
  QString pictures() const { return folder.filePath("pictures"); }
};
void makeSlowInstall(SlowInstall &install, int pictures)
{
  QVERIFY(install.folder.isValid());
  QVERIFY(QFile::copy(programPath(), install.program()));
  const QString worker = QCoreApplication::applicationDirPath() + "/quelt_zalb_worker";
  QVERIFY2(QFileInfo(worker).isExecutable(), "the imaging worker is not built beside the tests");
  QVERIFY(QFile::copy(worker, install.folder.filePath("quelt_zalb_worker")));
  QVERIFY(QDir().mkpath(install.folder.filePath("heif")));
  const QString standIn = install.folder.filePath("heif/heif-dec");
  QVERIFY(testenv::writeFile(standIn, "#!/bin/sh\necho $$ >> \"$QZ_STAND_IN_LOG\"\nexec sleep 60\n"));
  QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  for (int i = 0; i < pictures; ++i)
    QVERIFY(testenv::writeFile(install.pictures() + QStringLiteral("/%1.heic").arg(char('a' + i)),
                               QByteArray(4096, 'h')));
}

/// The heif-dec processes the stand-in recorded so far.
QList<qint64> decodersStarted(const ProgramRun &run)
{
  QFile log(run.home() + "/heif-dec.log");
  QList<qint64> decoders;
  if (log.open(QIODevice::ReadOnly))
    for (const QByteArray &line : log.readAll().split('\n'))
      if (!line.isEmpty())
        decoders.append(line.toLongLong());
  return decoders;
}

/// The processes started by pid (any of its threads), and theirs, from /proc.
QList<qint64> descendantsOf(qint64 pid)
{
  QList<qint64> found;
  QList<qint64> parents{pid};
  while (!parents.isEmpty()) {
    const qint64 parent = parents.takeFirst();
    const QString tasks = QStringLiteral("/proc/%1/task").arg(parent);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile children(tasks + '/' + task + "/children");
      if (!children.open(QIODevice::ReadOnly))
        continue;
      for (const QByteArray &child : children.readAll().split(' '))
        if (const qint64 id = child.trimmed().toLongLong(); id > 0 && !found.contains(id)) {
          found.append(id);
          parents.append(id);
        }
    }
  }
  return found;
}

/// How many threads of pid are running or ready to run (state R) now.
int runningThreads(qint64 pid)
{
  int running = 0;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(tasks + '/' + task + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
      continue;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close >= 0 && line.mid(close + 2, 1) == "R")
      ++running;
  }
  return running;
}

/// The name a process runs under (its executable's file name), or "".
QString processName(qint64 pid)
{
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

/// Scratch files and folders the program or its children left in the cache
/// folders of home: anything hidden of ours (a worker's partial PNG, heif-dec's
/// scratch folder, a thumbnail entry being written) and any folder in the
/// conversion cache.
QStringList scratchLeft(const QString &home)
{
  QStringList left;
  const QString caches = home + "/cache";
  for (const QString &entry : filesUnder(caches))
    if (QFileInfo(entry).fileName().startsWith(QLatin1String(".quelt_zalb")))
      left.append(entry);
  const QString conversions = caches + "/QUELT ZALB/cache";
  for (const QString &entry : filesUnder(conversions))
    if (entry.startsWith(u'.') || QFileInfo(conversions + '/' + entry).isDir())
      left.append("QUELT ZALB/cache/" + entry);
  left.removeDuplicates();
  return left;
}

/// Closes the program and checks it ended within the budget, cleanly,
/// with none of its child processes left (those running at the close and
/// the ones named in `watched`) and no scratch file in its cache.
void closeAndCheck(ProgramRun &run, QList<qint64> watched, const char *during)
{
  const QList<qint64> children = descendantsOf(run.pid());
  const int threads = runningThreads(run.pid());
  const qint64 resident = residentMib(run.pid());
  for (const qint64 child : children)
    if (!watched.contains(child))
      watched.append(child);
  const qint64 elapsed = run.closeAndTime();
  qInfo(
      "closed during %s in %lld ms (at the close: %d threads running, %lld MiB resident, %d child processes)",
      during, elapsed, threads, resident, int(children.size()));
  QVERIFY2(elapsed >= 0, "the program did not end");
  QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
  QCOMPARE(run.process().exitCode(), 0);
  QVERIFY2(elapsed <= kCloseBudgetMs, qPrintable(QString::number(elapsed)));
  for (const qint64 pid : std::as_const(watched))
    QVERIFY2(!processExists(pid),
             qPrintable(QStringLiteral("process %1 (%2) left running").arg(pid).arg(processName(pid))));
  const QStringList left = scratchLeft(run.home());
  QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
}

/// A private X server (Xvfb) for the program's window, with a fast keyboard
/// repeat (after 200 ms, every 40 ms); stopped with this object.
class VirtualDisplay
{
public:
  ~VirtualDisplay()
  {
    if (m_server.state() != QProcess::NotRunning) {
      m_server.terminate();
      if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
      }
    }
  }

  /// Starts the server on a free display number; false when it did not come up.
  bool start()
  {
    // Xvfb picks the number itself and writes it once it takes connections.
    m_server.setProgram(QStringLiteral("Xvfb"));
    m_server.setArguments({"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-ardelay",
                           "200", "-arinterval", "40"});
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start();
    if (!m_server.waitForStarted(10000))
      return false;
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && clock.elapsed() < 20000 && m_server.state() == QProcess::Running) {
      m_server.waitForReadyRead(200);
      number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
      return false;
    m_name = u':' + QString::fromLatin1(number.trimmed());
    return true;
  }

  QString name() const { return m_name; }

  /// Runs xdotool on this display: its output, or nothing when it failed or
  /// took longer than timeoutMs.
  std::optional<QByteArray> xdotool(const QStringList &arguments, int timeoutMs = 10000) const
  {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_name);
    env.remove("XAUTHORITY");
    tool.setProcessEnvironment(env);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs)) {
      tool.kill();
      tool.waitForFinished(2000);
      return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
      return std::nullopt;
    return tool.readAllStandardOutput();
  }

private:
  QProcess m_server;
  QString m_name;
};

} // namespace

class TestExitProgram : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase()
  {
    if (!QFileInfo(programPath()).isExecutable())
      QSKIP("the program is not built beside the tests");
  }

  // A slow heif-dec converting the picture on screen (a folder of 3), and a
  // flood of them when the strip asks for every thumbnail (a folder of 24):
  // no more run at once than there are cores, and closing ends them all.
  void endsAtOnceDuringConversions_data()
  {
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<QString>("during");
    // The conversions asked together are under way after 100 ms; the strip
    // has asked for its thumbnails after 1.5 s.
    QTest::newRow("a conversion") << 3 << 100 << "a conversion";
    QTest::newRow("thumbnail flood") << 24 << 1500 << "a flood of thumbnail conversions";
  }
  void endsAtOnceDuringConversions()
  {
    QFETCH(int, pictures);
    QFETCH(int, settleMs);
    QFETCH(QString, during);
    SlowInstall install;
    makeSlowInstall(install, pictures);
    if (QTest::currentTestFailed())
      return;
    ProgramRun run(install.program(), install.pictures() + "/a.heic");
    QVERIFY(run.started());
    QVERIFY2(QTest::qWaitFor([&] { return !decodersStarted(run).isEmpty(); }, 20000),
             "heif-dec never started");
    QTest::qWait(settleMs);
    const QList<qint64> decoders = decodersStarted(run);
    const auto running = std::count_if(decoders.begin(), decoders.end(), processExists);
    qInfo("%d heif-dec started, %d running at once", int(decoders.size()), int(running));
    QVERIFY2(running <= QThread::idealThreadCount(), qPrintable(QString::number(running)));
    closeAndCheck(run, decoders, qPrintable(during));
  }

  // The imaging worker (the real one, beside the program) converting a
  // large TIFF, and writing its PNG, when the close comes: the worker and
  // its decoding child end, and its partial PNG is removed.
  void endsAtOnceDuringWorkerConversion()
  {
    QTemporaryDir pictures(testenv::root() + "/pictures-XXXXXX");
    QVERIFY(pictures.isValid());
    const QString picture = pictures.filePath("scan.tif");
    // 8000 x 8000: a few seconds for the worker here, under its 134-MP bound.
    QVERIFY(testenv::writeFile(picture, largeNoisyTiff(8000, 8000)));
    QVERIFY2(QFileInfo(QCoreApplication::applicationDirPath() + "/quelt_zalb_worker").isExecutable(),
             "the imaging worker is not built beside the tests");

    ProgramRun run(programPath(), picture);
    QVERIFY(run.started());
    const QDir cache(run.home() + "/cache/QUELT ZALB/cache");
    // Busy: the worker runs, its decoding child too, and the PNG it writes
    // has begun to fill.
    qint64 worker = 0, decoder = 0;
    QString partial;
    const bool busy = QTest::qWaitFor(
        [&] {
          worker = decoder = 0;
          for (const qint64 child : descendantsOf(run.pid()))
            if (processName(child) == "quelt_zalb_worker")
              (worker == 0 ? worker : decoder) = child; // the worker, then its fork
          const QStringList names = cache.entryList({QStringLiteral(".quelt_zalb_worker.%1.*").arg(worker)},
                                                    QDir::Files | QDir::Hidden);
          partial = names.isEmpty() ? QString() : cache.filePath(names.first());
          return decoder > 0 && !partial.isEmpty() && QFileInfo(partial).size() > 0;
        },
        30000);
    QVERIFY2(busy, qPrintable(QStringLiteral("the worker never got to writing (worker %1, child %2, file %3)")
                                  .arg(worker)
                                  .arg(decoder)
                                  .arg(partial)));
    QVERIFY2(run.running(), "the program ended by itself");
    qInfo("worker %lld writing %lld bytes when closed", worker, QFileInfo(partial).size());

    closeAndCheck(run, {worker, decoder}, "a conversion by the worker");
    if (QTest::currentTestFailed())
      return;
    // The close came before the conversion ended: nothing was put in the cache.
    QCOMPARE(cache.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
  }

  // Right held down on a folder of large photos, on a private X server (the
  // key as the server repeats it): the program steps from photo to photo,
  // with decodes in flight, when the close comes.
  void endsAtOnceWhileKeyHeld()
  {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
      QSKIP("Xvfb is missing (Debian package xvfb): no X server to hold a key on");
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
      QSKIP("xdotool is missing (Debian package xdotool): no way to hold a key");
    // One detailed 4000 x 3000 JPEG under 40 names (hard links: each is its
    // own file to the viewer, decoded apart, without 40 encodings).
    QTemporaryDir pictures(testenv::root() + "/pictures-XXXXXX");
    QVERIFY(pictures.isValid());
    constexpr int kPhotos = 40;
    const auto photo = [&](int i) {
      return pictures.filePath(QStringLiteral("photo-%1.jpg").arg(i, 2, 10, QChar(u'0')));
    };
    QVERIFY(testenv::detailedImage(4000, 3000).save(photo(0), "JPEG", 90));
    for (int i = 1; i < kPhotos; ++i)
      QVERIFY(::link(QFile::encodeName(photo(0)).constData(), QFile::encodeName(photo(i)).constData()) == 0);

    VirtualDisplay display;
    QVERIFY2(display.start(), "Xvfb did not start");
    ProgramRun run(programPath(), photo(0), display.name());
    QVERIFY(run.started());
    const std::optional<QByteArray> found =
        display.xdotool({"search", "--sync", "--onlyvisible", "--pid", QString::number(run.pid())}, 30000);
    QVERIFY2(found && !found->trimmed().isEmpty(), "the program's window never showed");
    const QString window = QString::fromLatin1(found->trimmed().split('\n').first());
    const auto title = [&] {
      const std::optional<QByteArray> name = display.xdotool({"getwindowname", window});
      return name ? QString::fromUtf8(name->trimmed()) : QString();
    };
    QVERIFY2(QTest::qWaitFor([&] { return title().contains("photo-00.jpg"); }, 20000), qPrintable(title()));
    QVERIFY2(display.xdotool({"windowfocus", "--sync", window}), "the window could not take the focus");

    QVERIFY(display.xdotool({"keydown", "Right"}));
    // Held, the key steps on: the title names photo after photo.
    QSet<QString> titles;
    QElapsedTimer held;
    held.start();
    while (titles.size() < 6 && held.elapsed() < 20000 && run.running()) {
      const QString now = title();
      if (now.contains("photo-"))
        titles.insert(now);
      QTest::qWait(10);
    }
    const qint64 heldMs = held.elapsed();
    qInfo("key held %lld ms: %d photos named in the title", heldMs, int(titles.size()));
    if (titles.size() >= 6)
      closeAndCheck(run, {}, "a held key");
    display.xdotool({"keyup", "Right"});
    QVERIFY2(titles.size() >= 6, qPrintable(QStringLiteral("the held key stepped through %1 photos only: %2")
                                                .arg(titles.size())
                                                .arg(QStringList(titles.values()).join(", "))));
  }

  void endsAtOnceDuringLargeDecode()
  {
    // About 200 megapixels: a full-size decode of a few seconds here.
    QTemporaryDir pictures(testenv::root() + "/pictures-XXXXXX");
    QVERIFY(pictures.isValid());
    const QString picture = pictures.filePath("large.png");
    QVERIFY(testenv::writeFile(picture, largeGreyPng(15000, 14000)));

    ProgramRun run(programPath(), picture);
    QVERIFY(run.started());
    // The decode is under way once its picture fills memory (a fifth of it).
    QVERIFY2(QTest::qWaitFor([&] { return residentMib(run.pid()) > 120; }, 20000), "no decode started");
    QVERIFY2(run.running(), "the program ended by itself");

    const qint64 elapsed = run.closeAndTime();
    qInfo("closed during a large decode in %lld ms", elapsed);
    QVERIFY2(elapsed >= 0, "the program did not end");
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY2(elapsed <= kCloseBudgetMs, qPrintable(QString::number(elapsed)));
  }
};

QZ_TEST_MAIN(TestExitProgram)
#include "tst_exit_program.moc"
