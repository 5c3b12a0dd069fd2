// The program itself (a child process, offscreen, in private folders) asked
// to close while it works: during a conversion by heif-dec, during a flood of
// thumbnail conversions and during the decode of a very large picture. The process must end within half a
// second of the request, with exit code 0, leaving no child process and no scratch file. The close request is
// SIGTERM, which the program turns into the window's close.

#include "support/isolated_test_main.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <zlib.h>
#include <cerrno>
#include <csignal>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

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

bool processExists(qint64 pid)
{
  // A zombie counts as gone: it runs nothing. Any other state is a process left behind.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return false;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close < 0 || line.mid(close + 2, 1) != "Z";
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
  ProgramRun(const QString &program, const QString &picture) : m_home(testenv::root() + "/home-XXXXXX")
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("TMPDIR", home + "/tmp");
    env.insert("QT_QPA_PLATFORM", "offscreen");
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

/// Closes the program and checks it ended within the budget, cleanly,
/// with none of these children left and no scratch file in its cache.
void closeAndCheck(ProgramRun &run, const QList<qint64> &decoders, const char *during)
{
  const qint64 elapsed = run.closeAndTime();
  qInfo("closed during %s in %lld ms", during, elapsed);
  QVERIFY2(elapsed >= 0, "the program did not end");
  QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
  QCOMPARE(run.process().exitCode(), 0);
  QVERIFY2(elapsed <= kCloseBudgetMs, qPrintable(QString::number(elapsed)));
  for (const qint64 pid : decoders)
    QVERIFY2(!processExists(pid), qPrintable(QStringLiteral("heif-dec %1 left running").arg(pid)));
  // Only converted PNGs may stay in the cache: no scratch folder, no temporary.
  const QString cache = run.home() + "/cache/QUELT ZALB/cache";
  for (const QString &entry : filesUnder(cache))
    QVERIFY2(!entry.startsWith(u'.') && !QFileInfo(cache + '/' + entry).isDir(), qPrintable(entry));
}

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
