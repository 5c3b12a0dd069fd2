// The conversion service with real child processes: stand-in workers and
// heif-dec scripts that log what they receive, the real heif decoder, and our
// own converter program once it is built beside the tests.

#include "services/conversion/cache_key.h"
#include "services/conversion/wic_converter.h"
#include "support/isolated_test_main.h"
#include "support/wic_stand_ins.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wicstandin;
using Answer = QFuture<std::optional<QString>>;

namespace {

constexpr int kTimeout = 10000;

struct Outcome
{
  bool error = false;
  std::optional<QString> path;
};

Outcome outcomeOf(const Answer &answer)
{
  try {
    return {false, answer.result()};
  } catch (...) {
    return {true, std::nullopt};
  }
}

QByteArray pngBytes(QColor color, QSize size = QSize(8, 6))
{
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

int permissionBits(const QString &path)
{
  struct stat info
  {
  };
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
    return -1;
  return int(info.st_mode & 07777);
}

QStringList entriesOf(const QString &folder)
{
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// The entry itself, also when it is a link.
bool setEntryAge(const QString &path, int seconds)
{
  const timespec when{::time(nullptr) - seconds, 0};
  const timespec times[2] = {when, when};
  return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool setModified(const QString &path, qint64 msecs)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite))
    return false;
  return file.setFileTime(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC), QFileDevice::FileModificationTime);
}

// Noise that takes our converter program a few seconds to decode and encode.
constexpr int kNoiseSide = 2400;
bool writeNoiseTiff(const QString &path)
{
  QImage noise(kNoiseSide, kNoiseSide, QImage::Format_RGB32);
  quint32 state = 12345;
  for (int y = 0; y < noise.height(); ++y) {
    auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      line[x] = 0xff000000u | (state >> 8);
    }
  }
  return noise.save(path, "TIFF");
}

// Processes running this program (or forked from it), zombies aside.
qint64 parentOf(qint64 pid)
{
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("PPid:"))
      return line.mid(5).trimmed().toLongLong();
  }
  return 0;
}

// Running copies of the program that this test process started, directly or
// through one of them. Other tests run beside this one and start the same
// program; theirs do not count.
QList<qint64> copiesStartedHere(const QString &program)
{
  const QString wanted = QFileInfo(program).canonicalFilePath();
  const qint64 self = ::getpid();
  QList<qint64> copies;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() != wanted)
      continue;
    for (qint64 up = parentOf(pid); up > 1; up = parentOf(up)) {
      if (up == self) {
        copies << pid;
        break;
      }
    }
  }
  return copies;
}

// How many of these processes still run the program (a zombie does not).
int stillRunning(const QList<qint64> &pids, const QString &program)
{
  const QString wanted = QFileInfo(program).canonicalFilePath();
  return int(std::count_if(pids.begin(), pids.end(), [&](qint64 pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted;
  }));
}

// The script as it must reach PowerShell, spelled out here on its own.
const char *const kExpectedPowerShellScript = R"ps(Add-Type -AssemblyName PresentationCore
while ($true) {
  $line = [Console]::In.ReadLine()
  if ($line -eq $null) { break }
  $parts = $line -split '\|', 2
  try {
    $dec = [System.Windows.Media.Imaging.BitmapDecoder]::Create([Uri]$parts[0], [System.Windows.Media.Imaging.BitmapCreateOptions]::None, [System.Windows.Media.Imaging.BitmapCacheOption]::OnLoad)
    $enc = New-Object System.Windows.Media.Imaging.PngBitmapEncoder
    $enc.Frames.Add([System.Windows.Media.Imaging.BitmapFrame]::Create($dec.Frames[0]))
    $fs = [System.IO.File]::Create($parts[1]); $enc.Save($fs); $fs.Close()
    [Console]::Out.WriteLine('OK'); [Console]::Out.Flush()
  } catch { [Console]::Out.WriteLine('ERR'); [Console]::Out.Flush() }
}
)ps";

} // namespace

class WicConverterTest : public QObject
{
  Q_OBJECT

  int m_case = 0;
  QString m_folder; // private to the running test function

  QString path(const QString &name) const { return m_folder + u'/' + name; }
  QString log() const { return path("worker.log"); }
  QString cacheFolder() const { return path("cache-root/QUELT ZALB/cache"); }
  QString noHeifDec() const { return path("no-heif/heif-dec"); }
  WorkerCommand standIn(Mode mode, const QString &reply = {}) const
  {
    return worker(m_folder, log(), mode, reply);
  }

  QString image(const QString &name, QColor color = Qt::red)
  {
    const QString file = path(name);
    if (!testenv::writeFile(file, pngBytes(color)))
      return {};
    return file;
  }

  QString destinationFor(const QString &source) const
  {
    return cacheFolder() + u'/' + cacheFileName(conversionCacheKey(source));
  }

  // "BEGIN <source>|<a file in a scratch folder of the cache>"
  QRegularExpression scratchOutput(const QString &source) const
  {
    return QRegularExpression("^BEGIN " + QRegularExpression::escape(source + "|" + cacheFolder()) +
                              "/\\.quelt_zalb_scratch\\.[^/]+/[^/]+\\.png$");
  }

private Q_SLOTS:
  void init()
  {
    m_folder = testenv::root() + QStringLiteral("/case%1").arg(++m_case);
    QVERIFY(QDir().mkpath(m_folder));
  }

  void nativePathIsAnsweredAtOnce_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("jpg") << "photo.jpg";
    QTest::newRow("webp upper case") << "photo.WEBP";
    QTest::newRow("png that does not exist") << "missing.png";
  }

  void nativePathIsAnsweredAtOnce()
  {
    QFETCH(QString, name);
    WicConverter service(standIn(Mode::Copy), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(path(name), ConversionPriority::Current);
    QVERIFY(answer.isFinished());
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(path(name)));
    QVERIFY(service.findChildren<QProcess *>().isEmpty());
    QVERIFY(!QFileInfo::exists(cacheFolder()));
    QVERIFY(!QFileInfo::exists(path("cache-root")));
  }

  void requestsForOneFileShareOneConversion()
  {
    const QString source = image("a.tif");
    WicConverter service(standIn(Mode::Slow), cacheFolder(), noHeifDec());
    const Answer first = service.displayPath(source, ConversionPriority::Current);
    const Answer second = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(), kTimeout);
    const QString expected = destinationFor(source);
    QCOMPARE(outcomeOf(first).path, std::optional<QString>(expected));
    QCOMPARE(outcomeOf(second).path, std::optional<QString>(expected));
    QCOMPARE(linesStartingWith(log(), "REQ "), QStringList{"REQ " + source + "|" + expected});
    QCOMPARE(QFile(expected).size(), QFile(source).size());

    // Later requests get the finished answer, even when its PNG has gone.
    QVERIFY(QFile::remove(expected));
    const Answer later = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), kTimeout); // once its date is read
    QCOMPARE(outcomeOf(later).path, std::optional<QString>(expected));
    QCOMPARE(linesStartingWith(log(), "REQ ").size(), 1);
  }

  void firstRequestsForTwoFilesShareOneWorkerOneLineAtATime()
  {
    const QString a = image("a.tif"), b = image("b.tiff", Qt::blue);
    WicConverter service(standIn(Mode::Slow), cacheFolder(), noHeifDec());
    const Answer first = service.displayPath(a, ConversionPriority::Current);
    const Answer second = service.displayPath(b, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(first).path, std::optional<QString>(destinationFor(a)));
    QCOMPARE(outcomeOf(second).path, std::optional<QString>(destinationFor(b)));
    const QStringList lines = logLines(log());
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith("START "));
    QCOMPARE(lines.mid(1), (QStringList{"REQ " + a + "|" + destinationFor(a), "REP OK",
                                        "REQ " + b + "|" + destinationFor(b), "REP OK"}));
  }

  void modifiedFileGetsANewNameUnchangedOneIsReused()
  {
    const QString source = image("scan.tif");
    QVERIFY(setModified(source, 1600000000000));
    QString firstPng;
    {
      WicConverter service(standIn(Mode::Copy), cacheFolder(), noHeifDec());
      const Answer first = service.displayPath(source, ConversionPriority::Current);
      QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), kTimeout);
      firstPng = outcomeOf(first).path.value_or(QString());
      QCOMPARE(firstPng, cacheFolder() + u'/' + cacheFileName(source + "#1600000000000"));

      const Answer again = service.displayPath(source, ConversionPriority::Current);
      QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), kTimeout); // once its date is read
      QCOMPARE(outcomeOf(again).path, std::optional<QString>(firstPng));
      QCOMPARE(linesStartingWith(log(), "REQ ").size(), 1);

      QVERIFY(testenv::writeFile(source, pngBytes(Qt::green)));
      QVERIFY(setModified(source, 1600000005000));
      const Answer modified = service.displayPath(source, ConversionPriority::Current);
      QTRY_VERIFY_WITH_TIMEOUT(modified.isFinished(), kTimeout);
      const QString secondPng = outcomeOf(modified).path.value_or(QString());
      QCOMPARE(secondPng, cacheFolder() + u'/' + cacheFileName(source + "#1600000005000"));
      QVERIFY(secondPng != firstPng);
      QCOMPARE(linesStartingWith(log(), "REQ ").size(), 2);
      QVERIFY(QFileInfo::exists(firstPng)); // the older version stays in the cache
    }

    // A second run finds the PNG by its name and converts nothing.
    const QString secondLog = path("second-run.log");
    WicConverter nextRun(worker(m_folder, secondLog, Mode::Copy), cacheFolder(), noHeifDec());
    const Answer cached = nextRun.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(cached.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(cached).path, std::optional<QString>(destinationFor(source)));
    QFile png(destinationFor(source));
    QVERIFY(png.open(QIODevice::ReadOnly));
    QCOMPARE(png.readAll(), pngBytes(Qt::green));
    QVERIFY(linesStartingWith(secondLog, "REQ ").isEmpty());
  }

  void killedWorkerFailsPendingAndServesQueuedOldestFirst()
  {
    const QString a = image("a.tif"), b = image("b.tif"), c = image("c.tif"), d = image("d.tif");
    WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
    const Answer answerA = service.displayPath(a, ConversionPriority::Current);
    const Answer answerB = service.displayPath(b, ConversionPriority::Current);
    const Answer answerC = service.displayPath(c, ConversionPriority::Current);
    QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(log(), "REQ ").size(), 1, kTimeout);
    const QList<qint64> pids = startedPids(log());
    QCOMPARE(pids.size(), 1);
    QVERIFY(::kill(pid_t(pids.first()), SIGKILL) == 0);

    QTRY_VERIFY_WITH_TIMEOUT(answerA.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answerA).path, std::nullopt);
    const Answer answerD = service.displayPath(d, ConversionPriority::Current); // queued after the survivors
    QVERIFY(testenv::writeFile(log() + ".release", ""));
    QTRY_VERIFY_WITH_TIMEOUT(answerB.isFinished() && answerC.isFinished() && answerD.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answerB).path, std::optional<QString>(destinationFor(b)));
    QCOMPARE(outcomeOf(answerC).path, std::optional<QString>(destinationFor(c)));
    QCOMPARE(outcomeOf(answerD).path, std::optional<QString>(destinationFor(d)));

    QCOMPARE(startedPids(log()).size(), 2);
    QCOMPARE(linesStartingWith(log(), "REQ "),
             (QStringList{"REQ " + a + "|" + destinationFor(a), "REQ " + b + "|" + destinationFor(b),
                          "REQ " + c + "|" + destinationFor(c), "REQ " + d + "|" + destinationFor(d)}));
    QVERIFY(linesStartingWith(log(), "EARLY").isEmpty());
  }

  // The worker holds the first request until released; every request line
  // that reaches it is logged in order.
  QStringList requestsReceived() const { return linesStartingWith(log(), "REQ "); }
  QString requestFor(const QString &source) const { return "REQ " + source + "|" + destinationFor(source); }

  void currentRequestsGoBeforeWaitingPreloads()
  {
    const QString p0 = image("p0.tif"), p1 = image("p1.tif"), p2 = image("p2.tif"), c = image("c.tif");
    WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
    // A preload sent while nothing else converts is with the worker...
    const Answer preload0 = service.displayPath(p0, ConversionPriority::Preload);
    QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 1, kTimeout);
    const Answer preload1 = service.displayPath(p1, ConversionPriority::Preload);
    const Answer preload2 = service.displayPath(p2, ConversionPriority::Preload);
    QTRY_COMPARE_WITH_TIMEOUT(service.workerRequestsQueued(), 2, kTimeout);
    const Answer current = service.displayPath(c, ConversionPriority::Current);
    // ...and makes room for the picture on screen: a fresh worker takes it.
    QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 2, kTimeout);
    QVERIFY(testenv::writeFile(log() + ".release", ""));
    QTRY_VERIFY_WITH_TIMEOUT(preload0.isFinished() && preload1.isFinished() && preload2.isFinished() &&
                                 current.isFinished(),
                             kTimeout);
    // The stopped preload goes first among the preloads, converted again.
    QCOMPARE(requestsReceived(),
             (QStringList{requestFor(p0), requestFor(c), requestFor(p0), requestFor(p1), requestFor(p2)}));
    for (const auto &[answer, source] :
         {std::pair{preload0, p0}, std::pair{preload1, p1}, std::pair{preload2, p2}, std::pair{current, c}})
      QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(source)));
    QCOMPARE(startedPids(log()).size(), 2);
    QVERIFY(linesStartingWith(log(), "EARLY").isEmpty());
  }

  // The worker, held on a first picture, is asked for pictures of every
  // class in some order: once it is free it takes the picture on screen,
  // then preloads, then thumbnails, each class oldest first.
  void workerTakesScreenThenPreloadsThenThumbnails_data()
  {
    QTest::addColumn<QString>("asked");    // in this order; the first letter is the class
    QTest::addColumn<QString>("expected"); // the order they reach the worker
    QTest::newRow("thumbnail, preload, picture on screen") << "t1 p1 c1"
                                                           << "c1 p1 t1";
    QTest::newRow("each class oldest first") << "t1 t2 p1 p2 c1 c2"
                                             << "c1 c2 p1 p2 t1 t2";
    QTest::newRow("picture on screen after a strip of thumbnails") << "t1 t2 t3 c1"
                                                                   << "c1 t1 t2 t3";
    QTest::newRow("preloads before older thumbnails") << "t1 p1 t2 p2"
                                                      << "p1 p2 t1 t2";
  }

  void workerTakesScreenThenPreloadsThenThumbnails()
  {
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    const QString held = image("held.tif");
    WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
    const Answer first = service.displayPath(held, ConversionPriority::Current);
    QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 1, kTimeout);
    const QStringList names = asked.split(u' ');
    QList<Answer> answers;
    for (const QString &name : names) {
      const ConversionPriority priority = name.startsWith(u'c')   ? ConversionPriority::Current
                                          : name.startsWith(u'p') ? ConversionPriority::Preload
                                                                  : ConversionPriority::Thumbnail;
      answers.append(service.displayPath(image(name + ".tif"), priority));
      // Queued one after the other: each is older than the next. (Asked all
      // at once, a date read slower than the others' patience on a busy
      // machine would let a later one be queued first.)
      QTRY_COMPARE_WITH_TIMEOUT(service.workerRequestsQueued(), int(answers.size()), kTimeout);
    }
    QCOMPARE(startedPids(log()).size(), 1); // none of them stopped the first
    QVERIFY(testenv::writeFile(log() + ".release", ""));
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && std::all_of(answers.begin(), answers.end(),
                                                               [](const Answer &a) { return a.isFinished(); }),
                             kTimeout);
    QStringList order{requestFor(held)};
    for (const QString &name : expected.split(u' '))
      order.append(requestFor(path(name + ".tif")));
    QCOMPARE(requestsReceived(), order);
    for (int i = 0; i < names.size(); ++i)
      QCOMPARE(outcomeOf(answers.at(i)).path, std::optional<QString>(destinationFor(path(names.at(i) + ".tif"))));
    QVERIFY(linesStartingWith(log(), "EARLY").isEmpty());
  }

  // The picture on screen needs the worker while it converts a thumbnail or
  // a preload of another file: the worker is killed at once and a fresh one
  // converts the picture; the stopped conversion is no failure and goes
  // again after it. Behind another picture on screen it waits its turn.
  void pictureOnScreenStopsABackgroundConversion_data()
  {
    QTest::addColumn<int>("heldPriority");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("thumbnail stopped") << int(ConversionPriority::Thumbnail) << true;
    QTest::newRow("preload stopped") << int(ConversionPriority::Preload) << true;
    QTest::newRow("picture on screen waited for") << int(ConversionPriority::Current) << false;
  }

  void pictureOnScreenStopsABackgroundConversion()
  {
    QFETCH(int, heldPriority);
    QFETCH(bool, stopped);
    const QString background = image("background.tif"), shown = image("shown.tif");
    WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
    const Answer held = service.displayPath(background, ConversionPriority(heldPriority));
    QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 1, kTimeout);
    const qint64 firstWorker = startedPids(log()).value(0);
    const Answer current = service.displayPath(shown, ConversionPriority::Current);
    if (stopped) {
      QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 2, kTimeout);
      QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(firstWorker), 0) != 0, kTimeout); // killed and reaped
      QVERIFY(!held.isFinished()); // still wanted: it waits for its turn again
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(service.workerRequestsQueued(), 1, kTimeout);
      QTest::qWait(200);
      QCOMPARE(requestsReceived().size(), 1);
      QVERIFY(::kill(pid_t(firstWorker), 0) == 0);
    }
    QVERIFY(testenv::writeFile(log() + ".release", ""));
    QTRY_VERIFY_WITH_TIMEOUT(held.isFinished() && current.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(current).path, std::optional<QString>(destinationFor(shown)));
    QCOMPARE(outcomeOf(held).path, std::optional<QString>(destinationFor(background)));
    QCOMPARE(service.failureOf(background), ConversionFailure::None);
    QCOMPARE(requestsReceived(),
             (stopped ? QStringList{requestFor(background), requestFor(shown), requestFor(background)}
                      : QStringList{requestFor(background), requestFor(shown)}));
    QCOMPARE(startedPids(log()).size(), stopped ? 2 : 1);
    QVERIFY(linesStartingWith(log(), "EARLY").isEmpty());
  }

  // A thumbnail scrolled away or a preload no longer a neighbour, waiting
  // for the worker or held by it: its callers hear "none" at once, nothing
  // is remembered as a failure, a held one's worker is killed (a picture
  // waited for is not), and the file converts when asked again. A
  // conversion also wanted by the other kind goes on until neither wants it.
  void withdrawnWorkerRequests_data()
  {
    QTest::addColumn<QString>("askedAs"); // t: thumbnail, p: preload
    QTest::addColumn<bool>("held");       // else queued behind a picture on screen
    QTest::newRow("queued thumbnail") << "t" << false;
    QTest::newRow("queued preload") << "p" << false;
    QTest::newRow("held thumbnail") << "t" << true;
    QTest::newRow("held preload") << "p" << true;
    QTest::newRow("held, wanted as thumbnail and preload") << "tp" << true;
    QTest::newRow("queued, wanted as preload and thumbnail") << "pt" << false;
  }

  void withdrawnWorkerRequests()
  {
    QFETCH(QString, askedAs);
    QFETCH(bool, held);
    const QString unwanted = image("unwanted.tif"), shown = image("shown.tif");
    WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
    Answer current;
    if (!held) {
      current = service.displayPath(shown, ConversionPriority::Current);
      QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 1, kTimeout);
    }
    QList<Answer> answers;
    for (const QChar kind : askedAs)
      answers.append(service.displayPath(
          unwanted, kind == u't' ? ConversionPriority::Thumbnail : ConversionPriority::Preload));
    if (held)
      QTRY_COMPARE_WITH_TIMEOUT(requestsReceived(), QStringList{requestFor(unwanted)}, kTimeout);
    else
      QTRY_COMPARE_WITH_TIMEOUT(service.workerRequestsQueued(), 1, kTimeout);
    const qint64 worker = startedPids(log()).value(0);
    const auto answered = [&] {
      return std::all_of(answers.begin(), answers.end(), [](const Answer &a) { return a.isFinished(); });
    };
    const auto withdraw = [&](QChar kind) {
      if (kind == u't')
        service.withdrawThumbnailsExcept({shown});
      else
        service.withdrawPreloadsExcept({shown});
    };
    for (qsizetype i = 0; i + 1 < askedAs.size(); ++i) {
      withdraw(askedAs.at(i)); // the other kind still wants it
      QTest::qWait(200);
      QVERIFY(!answered());
      QVERIFY(::kill(pid_t(worker), 0) == 0);
    }
    QElapsedTimer clock;
    clock.start();
    withdraw(askedAs.back());
    QTRY_VERIFY_WITH_TIMEOUT(answered(), kTimeout);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    for (const Answer &answer : std::as_const(answers))
      QCOMPARE(outcomeOf(answer).path, std::nullopt);
    QCOMPARE(service.failureOf(unwanted), ConversionFailure::None);
    if (held) {
      QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(worker), 0) != 0, kTimeout); // killed and reaped
    } else {
      QTest::qWait(200);
      QVERIFY(::kill(pid_t(worker), 0) == 0); // the picture on screen goes on
      QCOMPARE(requestsReceived(), QStringList{requestFor(shown)});
    }
    QCOMPARE(service.workerRequestsQueued(), 0);

    // Asked again, it converts (a fresh worker when the old one was killed).
    QVERIFY(testenv::writeFile(log() + ".release", ""));
    const Answer again = service.displayPath(unwanted, ConversionPriority::Thumbnail);
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished() && (held || current.isFinished()), kTimeout);
    QCOMPARE(outcomeOf(again).path, std::optional<QString>(destinationFor(unwanted)));
    if (!held)
      QCOMPARE(outcomeOf(current).path, std::optional<QString>(destinationFor(shown)));
    QCOMPARE(requestsReceived().count(requestFor(unwanted)), held ? 2 : 1);
    QCOMPARE(startedPids(log()).size(), held ? 2 : 1);
    const QStringList left = QDir(cacheFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left.size(), held ? 1 : 2); // the PNGs alone
  }

  void withdrawnPreloadsNeverReachTheWorker()
  {
    const QString a = image("a.tif"), p1 = image("p1.tif"), p2 = image("p2.tif"), p3 = image("p3.tif");
    WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
    const Answer current = service.displayPath(a, ConversionPriority::Current);
    QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 1, kTimeout);
    const Answer preload1 = service.displayPath(p1, ConversionPriority::Preload);
    const Answer preload2 = service.displayPath(p2, ConversionPriority::Preload);
    const Answer preload3 = service.displayPath(p3, ConversionPriority::Preload);
    service.withdrawPreloadsExcept({p3});
    QTRY_VERIFY_WITH_TIMEOUT(preload1.isFinished() && preload2.isFinished(), 1000);
    QCOMPARE(outcomeOf(preload1).path, std::nullopt);
    QCOMPARE(outcomeOf(preload2).path, std::nullopt);
    QVERIFY(!preload3.isFinished());

    QVERIFY(testenv::writeFile(log() + ".release", ""));
    QTRY_VERIFY_WITH_TIMEOUT(current.isFinished() && preload3.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(preload3).path, std::optional<QString>(destinationFor(p3)));
    QCOMPARE(requestsReceived(), (QStringList{requestFor(a), requestFor(p3)}));
    // A withdrawal is not a failure: asked again, the file is converted.
    const Answer again = service.displayPath(p1, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(again).path, std::optional<QString>(destinationFor(p1)));
    QCOMPARE(requestsReceived().last(), requestFor(p1));
  }

  void currentRequestTakesUpAWaitingPreload()
  {
    const QString a = image("a.tif"), p1 = image("p1.tif"), p2 = image("p2.tif");
    WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
    const Answer current = service.displayPath(a, ConversionPriority::Current);
    QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 1, kTimeout);
    const Answer preload1 = service.displayPath(p1, ConversionPriority::Preload);
    const Answer preload2 = service.displayPath(p2, ConversionPriority::Preload);
    const Answer stepped = service.displayPath(p2, ConversionPriority::Current); // the user stepped onto it
    // Both dates read (p2's once, for its preload and its step): p2 is known
    // as the picture on screen before the worker is free. Released earlier,
    // on a slow machine, the worker would take p1 first, and p2's step then
    // stop it and put it back: one request more.
    QTRY_COMPARE_WITH_TIMEOUT(service.workerRequestsQueued(), 2, kTimeout);
    QVERIFY(testenv::writeFile(log() + ".release", ""));
    QTRY_VERIFY_WITH_TIMEOUT(current.isFinished() && preload1.isFinished() && preload2.isFinished() &&
                                 stepped.isFinished(),
                             kTimeout);
    QCOMPARE(outcomeOf(stepped).path, std::optional<QString>(destinationFor(p2)));
    QCOMPARE(outcomeOf(preload2).path, std::optional<QString>(destinationFor(p2)));
    // One conversion of p2, before the preload that was asked earlier.
    QCOMPARE(requestsReceived(), (QStringList{requestFor(a), requestFor(p2), requestFor(p1)}));
    // A finished preload serves the step onto its file, converting nothing.
    const Answer later = service.displayPath(p1, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), kTimeout); // once its date is read
    QCOMPARE(outcomeOf(later).path, std::optional<QString>(destinationFor(p1)));
    QCOMPARE(requestsReceived().size(), 3);
  }

  // The user steps from a picture still converting to another. The one left
  // goes on as a preload while it stays a neighbour (after the new picture,
  // which takes the worker from it); otherwise it is stopped at once, as a
  // preload would be: heif-dec or the worker killed, its callers answered
  // with none, no failure remembered, nothing left in the cache.
  void pictureSteppedAwayFrom_data()
  {
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("neighbour");
    QTest::newRow("worker, still a neighbour") << "left.tif" << true;
    QTest::newRow("worker, no longer wanted") << "left.tif" << false;
    QTest::newRow("heif-dec, no longer wanted") << "left.heic" << false;
  }

  void pictureSteppedAwayFrom()
  {
    QFETCH(QString, left);
    QFETCH(bool, neighbour);
    const QString heifDec = path("heif/heif-dec"), heifLog = path("heif.log");
    wicstandin::heifDec(heifDec, heifLog, HeifMode::Hang);
    const QString before = image(left), shown = image("shown.tif");
    WicConverter service(standIn(Mode::Hold), cacheFolder(), heifDec);
    const Answer first = service.displayPath(before, ConversionPriority::Current);
    const bool heif = left.endsWith(".heic");
    if (heif)
      QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(heifLog, "PID ").size(), 1, kTimeout);
    else
      QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 1, kTimeout);

    QElapsedTimer clock;
    clock.start();
    service.setPictureOnScreen(shown);
    const Answer next = service.displayPath(shown, ConversionPriority::Current);
    service.withdrawPreloadsExcept(neighbour ? QSet<QString>{shown, before} : QSet<QString>{shown});
    if (!neighbour) {
      QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), kTimeout);
      QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
      QCOMPARE(outcomeOf(first).path, std::nullopt);
      QCOMPARE(service.failureOf(before), ConversionFailure::None);
      const qint64 pid = heif ? linesStartingWith(heifLog, "PID ").value(0).mid(4).toLongLong()
                              : startedPids(log()).value(0);
      QVERIFY(pid > 0);
      QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, kTimeout); // killed and reaped
    } else {
      // The new picture takes the worker from it (before the worker is let go).
      QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 2, kTimeout);
      QVERIFY(!first.isFinished());
    }
    QVERIFY(testenv::writeFile(log() + ".release", ""));
    QTRY_VERIFY_WITH_TIMEOUT(next.isFinished() && first.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(next).path, std::optional<QString>(destinationFor(shown)));
    if (neighbour) {
      // Stopped for the picture on screen, then converted again in its turn.
      QCOMPARE(outcomeOf(first).path, std::optional<QString>(destinationFor(before)));
      QCOMPARE(requestsReceived(), (QStringList{requestFor(before), requestFor(shown), requestFor(before)}));
    } else {
      QCOMPARE(requestsReceived().count(requestFor(before)), heif ? 0 : 1);
      QTRY_COMPARE_WITH_TIMEOUT(entriesOf(cacheFolder()), QStringList{cacheFileName(conversionCacheKey(shown))},
                                kTimeout);
    }
  }

  void heifPreloadWaitsForTheCurrentDecode()
  {
    const QString heifDec = path("heif/heif-dec"), heifLog = path("heif.log");
    wicstandin::heifDec(heifDec, heifLog, HeifMode::SlowCopy);
    const QString shown = image("shown.heic"), next = image("next.heic"), after = image("after.heic");
    WicConverter service(standIn(Mode::Copy), cacheFolder(), heifDec);
    const Answer current = service.displayPath(shown, ConversionPriority::Current);
    const Answer preload1 = service.displayPath(next, ConversionPriority::Preload);
    const Answer preload2 = service.displayPath(after, ConversionPriority::Preload);
    QTRY_VERIFY_WITH_TIMEOUT(current.isFinished() && preload1.isFinished() && preload2.isFinished(),
                             kTimeout);
    QCOMPARE(outcomeOf(preload2).path, std::optional<QString>(destinationFor(after)));
    // One heif-dec at a time, the image shown first (unlike current requests,
    // which run side by side).
    const QStringList lines = logLines(heifLog);
    QCOMPARE(lines.size(), 6);
    const QStringList order{shown, next, after};
    for (int i = 0; i < 3; ++i) {
      QVERIFY2(lines[2 * i].startsWith("BEGIN " + order[i]), qPrintable(lines[2 * i]));
      QCOMPARE(lines[2 * i + 1], "FINISH " + order[i]);
    }
  }

  void replyDecidesTheAnswer_data()
  {
    QTest::addColumn<QString>("reply"); // printf format written by the worker
    QTest::addColumn<bool>("success");
    QTest::newRow("OK") << "OK\\n" << true;
    QTest::newRow("OK crlf") << "OK\\r\\n" << true;
    QTest::newRow("OK cr") << "OK\\r" << true;
    QTest::newRow("OK padded") << "  OK \\t\\n" << true;
    QTest::newRow("ERR") << "ERR\\n" << false;
    QTest::newRow("empty line") << "\\n" << false;
    QTest::newRow("lower case") << "ok\\n" << false;
    QTest::newRow("garbage") << "OKAY then more\\n" << false;
    QTest::newRow("invalid utf-8") << "\\xffOK\\n" << false;
  }

  void replyDecidesTheAnswer()
  {
    QFETCH(QString, reply);
    QFETCH(bool, success);
    const QString first = image("first.tif"), second = image("second.tif");
    WicConverter service(standIn(Mode::Reply, reply), cacheFolder(), noHeifDec());
    const Answer one = service.displayPath(first, ConversionPriority::Current);
    const Answer two = service.displayPath(second, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(one.isFinished() && two.isFinished(), kTimeout);
    for (const QString &source : {first, second}) {
      const Outcome outcome = outcomeOf(source == first ? one : two);
      QVERIFY(!outcome.error);
      QCOMPARE(outcome.path, success ? std::optional<QString>(destinationFor(source)) : std::nullopt);
      // A failed conversion leaves no file that a later run would take for the image.
      QCOMPARE(QFileInfo::exists(destinationFor(source)), success);
    }
    QCOMPARE(linesStartingWith(log(), "REQ ").size(), 2);
    QCOMPARE(startedPids(log()).size(), 1);
  }

  void okWithoutAFileIsNone()
  {
    const QString missing = path("missing.tif");
    WicConverter service(standIn(Mode::Reply, "OK\\n"), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(missing, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answer).path, std::nullopt);
    QCOMPARE(linesStartingWith(log(), "REQ "), QStringList{"REQ " + missing + "|" + destinationFor(missing)});
    QVERIFY(destinationFor(missing).endsWith(cacheFileName(missing + "#0")));
  }

  void failedConversionStaysFailedForTheRun()
  {
    const QString source = image("raw.nef");
    WicConverter service(standIn(Mode::Reply, "ERR\\n"), cacheFolder(), noHeifDec());
    const Answer first = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(first).path, std::nullopt);
    const Answer again = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), kTimeout); // once its date is read
    QCOMPARE(outcomeOf(again).path, std::nullopt);
    QCOMPARE(linesStartingWith(log(), "REQ ").size(), 1);
  }

  void truncatedOutputIsNotKeptForTheNextRun()
  {
    const QString source = image("photo.tif");
    {
      WicConverter service(standIn(Mode::Partial), cacheFolder(), noHeifDec());
      const Answer answer = service.displayPath(source, ConversionPriority::Current);
      QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
      QCOMPARE(outcomeOf(answer).path, std::nullopt);
      QVERIFY(!QFileInfo::exists(destinationFor(source)));
    }
    const QString secondLog = path("second-run.log");
    WicConverter nextRun(worker(m_folder, secondLog, Mode::Copy), cacheFolder(), noHeifDec());
    const Answer answer = nextRun.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(source)));
    QCOMPARE(linesStartingWith(secondLog, "REQ ").size(), 1);
  }

  void workerThatExitsAtOnceGivesNone()
  {
    const QString a = image("a.tif"), b = image("b.tif");
    WicConverter service(standIn(Mode::Exit), cacheFolder(), noHeifDec());
    const Answer first = service.displayPath(a, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(first).path, std::nullopt);
    QVERIFY(!outcomeOf(first).error);
    const Answer second = service.displayPath(b, ConversionPriority::Current); // starts a new worker
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(second).path, std::nullopt);
    QCOMPARE(startedPids(log()).size(), 2);
  }

  void workerThatCannotStartFailsEachConversion()
  {
    const QString a = image("a.tif"), b = image("b.tif");
    WicConverter service({path("no-such-worker"), {}}, cacheFolder(), noHeifDec());
    const Answer first = service.displayPath(a, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), kTimeout);
    QVERIFY(outcomeOf(first).error);
    QVERIFY(QFileInfo(cacheFolder()).isDir()); // made before the worker is started

    const Answer again = service.displayPath(a, ConversionPriority::Current); // the failure is kept for this file version
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), kTimeout); // once its date is read
    QVERIFY(outcomeOf(again).error);

    const Answer other = service.displayPath(b, ConversionPriority::Current); // tries to start it again
    QTRY_VERIFY_WITH_TIMEOUT(other.isFinished(), kTimeout);
    QVERIFY(outcomeOf(other).error);
  }

  void cacheFolderThatCannotBeMadeFailsTheConversion()
  {
    QVERIFY(testenv::writeFile(path("cache-root/QUELT ZALB"), "a file in the way"));
    WicConverter service(standIn(Mode::Copy), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(image("a.tif"), ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QVERIFY(outcomeOf(answer).error);
    QVERIFY(service.findChildren<QProcess *>().isEmpty());
  }

  void oddPathReachesTheWorkerThroughALink_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("vertical bar") << "a|b.tif";
    QTest::newRow("line feed") << "a\nb.tif";
    QTest::newRow("carriage return") << "a\rb.tif";
  }

  void oddPathReachesTheWorkerThroughALink()
  {
    QFETCH(QString, name);
    const QString odd = image(name, Qt::blue);
    QVERIFY(QFileInfo::exists(odd));
    const QString plain = image("plain.tif");
    WicConverter service(standIn(Mode::Copy), cacheFolder(), noHeifDec());
    const Answer oddAnswer = service.displayPath(odd, ConversionPriority::Current);
    const Answer plainAnswer = service.displayPath(plain, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(oddAnswer.isFinished() && plainAnswer.isFinished(), kTimeout);
    // Named after the real file; its content came through the link.
    QCOMPARE(outcomeOf(oddAnswer).path, std::optional<QString>(destinationFor(odd)));
    QFile converted(destinationFor(odd));
    QVERIFY(converted.open(QIODevice::ReadOnly));
    QCOMPARE(converted.readAll(), pngBytes(Qt::blue));
    QCOMPARE(outcomeOf(plainAnswer).path, std::optional<QString>(destinationFor(plain)));

    const QStringList requests = linesStartingWith(log(), "REQ ");
    QCOMPARE(requests.size(), 2);
    const QRegularExpression throughLink("^REQ " + QRegularExpression::escape(cacheFolder()) +
                                         "/\\.quelt_zalb_scratch\\.[^/|]+/source\\|" +
                                         QRegularExpression::escape(destinationFor(odd)) + "$");
    QVERIFY2(throughLink.match(requests[0]).hasMatch(), qPrintable(requests[0]));
    QCOMPARE(requests[1], "REQ " + plain + "|" + destinationFor(plain));
    QVERIFY(linesStartingWith(log(), "EARLY").isEmpty());
    // The link is gone with its folder; the source is untouched.
    QCOMPARE(entriesOf(cacheFolder()).size(), 2);
    QVERIFY(!entriesOf(cacheFolder()).join(u'/').contains("scratch"));
    QVERIFY(QFileInfo(odd).isFile());
  }

  void openingTheCacheClearsLeftoversAndMakesItPrivate_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, folder, link
    QTest::addColumn<int>("age");      // seconds since it was last changed
    QTest::addColumn<bool>("kept");
    const int old = 3600, recent = 10;
    QTest::newRow("temporary of a killed converter") << ".quelt_zalb_worker.Ab12Cd"
                                                     << "file" << old << false;
    QTest::newRow("temporary being written") << ".quelt_zalb_worker.Fr35h1"
                                             << "file" << recent << true;
    QTest::newRow("abandoned scratch folder") << ".quelt_zalb_scratch.0ld123"
                                              << "folder" << old << false;
    QTest::newRow("scratch folder in use") << ".quelt_zalb_scratch.N3w123"
                                           << "folder" << recent << true;
    QTest::newRow("temporary name on a link") << ".quelt_zalb_worker.L1nk00"
                                              << "link" << old << false;
    QTest::newRow("numbered heif-dec image") << "1a2b3c4d-1.png"
                                             << "file" << recent << false;
    QTest::newRow("converted image") << "1a2b3c4d.png"
                                     << "file" << old << true;
    QTest::newRow("someone else's file") << "notes-1.txt"
                                         << "file" << old << true;
    QTest::newRow("link to a file elsewhere") << "elsewhere.png"
                                              << "link" << old << true;
  }

  void openingTheCacheClearsLeftoversAndMakesItPrivate()
  {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(int, age);
    QFETCH(bool, kept);
    // Left by an earlier version or run, open to everyone.
    const QString app = path("cache-root/QUELT ZALB");
    QVERIFY(QDir().mkpath(cacheFolder()));
    const QString outside = path("outside.txt");
    QVERIFY(testenv::writeFile(outside, "not the cache's"));
    QVERIFY(::chmod(QFile::encodeName(outside).constData(), 0644) == 0);
    const QString entry = cacheFolder() + u'/' + name;
    if (kind == "folder") {
      QVERIFY(QDir().mkpath(entry));
      QVERIFY(testenv::writeFile(entry + "/decoded.png", "half a PNG"));
      QVERIFY(QFile::link(outside, entry + "/source"));
      QVERIFY(::chmod(QFile::encodeName(entry).constData(), 0777) == 0);
    } else if (kind == "link") {
      QVERIFY(QFile::link(outside, entry));
    } else {
      QVERIFY(testenv::writeFile(entry, "some bytes"));
      QVERIFY(::chmod(QFile::encodeName(entry).constData(), 0666) == 0);
    }
    QVERIFY(setEntryAge(entry, age));
    for (const QString &folder : {app, cacheFolder()})
      QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);

    const QString source = image("a.tif");
    WicConverter service(standIn(Mode::Copy), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(source)));

    QCOMPARE(permissionBits(app), 0700);
    QCOMPARE(permissionBits(cacheFolder()), 0700);
    QCOMPARE(permissionBits(destinationFor(source)), 0600); // written by the worker
    QCOMPARE(QFileInfo::exists(entry) || QFileInfo(entry).isSymLink(), kept);
    if (kept && kind == "file")
      QCOMPARE(permissionBits(entry), 0600);
    if (kept && kind == "folder")
      QCOMPARE(permissionBits(entry), 0700);
    // Nothing is followed out of the cache.
    QCOMPARE(permissionBits(outside), 0644);
    QFile untouched(outside);
    QVERIFY(untouched.open(QIODevice::ReadOnly));
    QCOMPARE(untouched.readAll(), QByteArray("not the cache's"));
  }

  // The cache folder is walked once a run, before the first worker: a
  // worker started again (after one was killed to stop a conversion, as often
  // as a held key steps) does not list it again.
  void laterWorkersDoNotWalkTheCacheAgain()
  {
    WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
    const Answer held = service.displayPath(image("a.tif"), ConversionPriority::Thumbnail);
    QTRY_COMPARE_WITH_TIMEOUT(requestsReceived().size(), 1, kTimeout);
    const QString stray = cacheFolder() + "/1a2b3c4d-1.png"; // what the first walk removes
    QVERIFY(testenv::writeFile(stray, "some bytes"));
    service.withdrawThumbnailsExcept({}); // the worker is killed
    QTRY_VERIFY_WITH_TIMEOUT(held.isFinished(), kTimeout);
    QVERIFY(testenv::writeFile(log() + ".release", ""));
    const QString b = image("b.tif");
    const Answer next = service.displayPath(b, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(next.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(next).path, std::optional<QString>(destinationFor(b)));
    QCOMPARE(startedPids(log()).size(), 2);
    QVERIFY(QFileInfo::exists(stray));
  }

  void silentWorkerIsReplaced()
  {
    const QString a = image("a.tif"), b = image("b.tif");
    WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
    service.setTimeLimit(std::chrono::milliseconds(200));
    const Answer answerA = service.displayPath(a, ConversionPriority::Current);
    const Answer answerB = service.displayPath(b, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answerA.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answerA).path, std::nullopt);
    QVERIFY(!answerB.isFinished());
    QVERIFY(testenv::writeFile(log() + ".release", ""));
    QTRY_VERIFY_WITH_TIMEOUT(answerB.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answerB).path, std::optional<QString>(destinationFor(b)));
    const QList<qint64> pids = startedPids(log());
    QCOMPARE(pids.size(), 2);
    QVERIFY(::kill(pid_t(pids.first()), 0) != 0); // killed, not left running
  }

  void heifDecoderComesFirst_data()
  {
    QTest::addColumn<int>("mode"); // -1: no heif-dec
    QTest::addColumn<bool>("workerConverts");
    QTest::newRow("heif-dec missing") << -1 << true;
    QTest::newRow("heif-dec fails") << int(HeifMode::Fail) << true;
    QTest::newRow("heif-dec writes nothing") << int(HeifMode::NoOutput) << true;
    QTest::newRow("heif-dec converts") << int(HeifMode::Copy) << false;
  }

  void heifDecoderComesFirst()
  {
    QFETCH(int, mode);
    QFETCH(bool, workerConverts);
    const QString heifDec = path("heif/heif-dec"), heifLog = path("heif.log");
    if (mode >= 0)
      wicstandin::heifDec(heifDec, heifLog, HeifMode(mode));
    const QString source = image("IMG_0001.HEIC");
    WicConverter service(standIn(Mode::Copy), cacheFolder(), heifDec);
    QCOMPARE(service.heifDec(), heifDec);
    const Answer answer = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(source)));
    const QStringList begun = linesStartingWith(heifLog, "BEGIN ");
    QCOMPARE(begun.size(), mode < 0 ? 0 : 1);
    if (mode >= 0) // it writes in a scratch folder of the cache, never under the cache name
      QVERIFY2(scratchOutput(source).match(begun.first()).hasMatch(), qPrintable(begun.first()));
    QCOMPARE(linesStartingWith(log(), "REQ ").size(), workerConverts ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(startedPids(log()).size(), 1, kTimeout); // started in any case
    QCOMPARE(entriesOf(cacheFolder()), QStringList{cacheFileName(conversionCacheKey(source))});
    QCOMPARE(permissionBits(destinationFor(source)), 0600);
  }

  void heifDecLeavesNothingBehindAndIsStoppedInTime_data()
  {
    QTest::addColumn<int>("mode");
    QTest::newRow("several images: numbered files, exit 0") << int(HeifMode::Numbered);
    QTest::newRow("never ends") << int(HeifMode::Hang);
  }

  void heifDecLeavesNothingBehindAndIsStoppedInTime()
  {
    QFETCH(int, mode);
    const QString heifDec = path("heif/heif-dec"), heifLog = path("heif.log");
    wicstandin::heifDec(heifDec, heifLog, HeifMode(mode));
    const QString source = image("burst.heic");
    WicConverter service(standIn(Mode::Copy), cacheFolder(), heifDec);
    service.setTimeLimit(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    const Answer answer = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // The worker converts it instead; only its PNG is left in the cache.
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(source)));
    QCOMPARE(linesStartingWith(log(), "REQ ").size(), 1);
    QCOMPARE(entriesOf(cacheFolder()), QStringList{cacheFileName(conversionCacheKey(source))});
    QCOMPARE(QFile(destinationFor(source)).size(), QFile(source).size());
    for (const QString &line : linesStartingWith(heifLog, "PID ")) // the one that never ends was killed
      QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(line.mid(4).toLongLong()), 0) != 0, kTimeout);
  }

  void heifDecIsGivenRegularFilesOnly_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << "pipe";
    QTest::newRow("folder") << "folder";
  }

  void heifDecIsGivenRegularFilesOnly()
  {
    QFETCH(QString, kind);
    const QString heifDec = path("heif/heif-dec"), heifLog = path("heif.log");
    wicstandin::heifDec(heifDec, heifLog, HeifMode::Copy);
    const QString source = path("not-a-file.heic");
    if (kind == "pipe")
      QVERIFY(::mkfifo(QFile::encodeName(source).constData(), 0600) == 0);
    else
      QVERIFY(QDir().mkpath(source));
    WicConverter service(standIn(Mode::Copy), cacheFolder(), heifDec);
    const Answer answer = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answer).path, std::nullopt);
    QVERIFY(linesStartingWith(heifLog, "BEGIN ").isEmpty());
  }

  void heifDecNeverTakesASourceForAnOption()
  {
    const QString heifDec = path("heif/heif-dec"), heifLog = path("heif.log");
    wicstandin::heifDec(heifDec, heifLog, HeifMode::Copy);
    image("-o.heic");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder));
    WicConverter service(standIn(Mode::Copy), cacheFolder(), heifDec);
    const Answer answer = service.displayPath("-o.heic", ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QDir::setCurrent(previous);
    const QStringList begun = linesStartingWith(heifLog, "BEGIN ");
    QCOMPARE(begun.size(), 1);
    QVERIFY2(begun.first().startsWith("BEGIN " + path("-o.heic") + "|"), qPrintable(begun.first()));
    QVERIFY(outcomeOf(answer).path.has_value());
    QVERIFY(linesStartingWith(log(), "REQ ").isEmpty());
  }

  void heifDecodesRunSideBySide()
  {
    const QString heifDec = path("heif/heif-dec"), heifLog = path("heif.log");
    wicstandin::heifDec(heifDec, heifLog, HeifMode::SlowCopy);
    const QString a = image("a.heic"), b = image("b.avif");
    WicConverter service(standIn(Mode::Copy), cacheFolder(), heifDec);
    const Answer first = service.displayPath(a, ConversionPriority::Current);
    const Answer second = service.displayPath(b, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(first).path, std::optional<QString>(destinationFor(a)));
    QCOMPARE(outcomeOf(second).path, std::optional<QString>(destinationFor(b)));
    const QStringList lines = logLines(heifLog);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith("BEGIN ") && lines[1].startsWith("BEGIN "));
    QVERIFY(lines[2].startsWith("FINISH ") && lines[3].startsWith("FINISH "));
  }

  void heifRunsCappedAtOnePerCoreScreenFirst()
  {
    // A folder of HEIC files: the strip asks for every thumbnail, then the
    // user's picture is asked for. heif-dec runs at most once per core, and
    // the picture on screen starts as soon as a core is free.
    const QString heifDec = path("heif/heif-dec"), heifLog = path("heif.log");
    wicstandin::heifDec(heifDec, heifLog, HeifMode::SlowCopy);
    const int cores = std::max(1, QThread::idealThreadCount());
    WicConverter service(standIn(Mode::Copy), cacheFolder(), heifDec);
    QList<Answer> answers;
    for (int i = 0; i < 3 * cores + 2; ++i)
      answers.append(service.displayPath(image(QStringLiteral("strip%1.heic").arg(i)), ConversionPriority::Thumbnail));
    const QString shown = image("shown.heic");
    answers.append(service.displayPath(shown, ConversionPriority::Current));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(answers.begin(), answers.end(), [](const Answer &a) { return a.isFinished(); }),
                             4 * kTimeout);
    for (const Answer &answer : answers)
      QVERIFY(outcomeOf(answer).path.has_value());
    int running = 0, most = 0, begun = 0, shownRank = -1;
    for (const QString &line : logLines(heifLog)) {
      if (line.startsWith("BEGIN ")) {
        most = std::max(most, ++running);
        if (line.startsWith("BEGIN " + shown + '|'))
          shownRank = begun;
        ++begun;
      } else if (line.startsWith("FINISH ")) {
        --running;
      }
    }
    QCOMPARE(begun, int(answers.size()));
    QVERIFY2(most <= cores, qPrintable(QStringLiteral("%1 heif-dec at once on %2 cores").arg(most).arg(cores)));
    // Ahead of the thumbnails still waiting. A request reaches the queue only
    // after its cache check on another thread, so on a slow machine (the
    // sanitizer build) a run or two may end before it arrives: allow one
    // round of runs beside the first.
    QVERIFY2(shownRank >= 0 && shownRank <= 2 * cores, qPrintable(QString::number(shownRank)));
  }

  void realHeifDecoderConvertsAHeicFile()
  {
    QString decoder = QCoreApplication::applicationDirPath() + "/heif/heif-dec";
    if (!QFileInfo::exists(decoder))
      decoder = QStandardPaths::findExecutable("heif-convert");
    const QString encoder = QStandardPaths::findExecutable("heif-enc");
    if (decoder.isEmpty() || encoder.isEmpty())
      QSKIP("libheif's example tools are not installed");
    const QString png = path("source.png"), heic = path("photo.heic");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QVERIFY(picture.save(png));
    QProcess encode;
    encode.start(encoder, {png, "-o", heic});
    QVERIFY(encode.waitForFinished(30000));
    QCOMPARE(encode.exitCode(), 0);

    WicConverter service(standIn(Mode::Copy), cacheFolder(), decoder);
    const Answer answer = service.displayPath(heic, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), 30000);
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(heic)));
    const QImage converted(destinationFor(heic));
    QCOMPARE(converted.size(), QSize(40, 30));
    QVERIFY(linesStartingWith(log(), "REQ ").isEmpty()); // the worker stayed idle
  }

  void realHeifDecoderWithSeveralImagesLeavesNoNumberedFiles()
  {
    const QString appDir = QCoreApplication::applicationDirPath();
    QString decoder = appDir + "/heif/heif-dec";
    if (!QFileInfo::exists(decoder))
      decoder = QStandardPaths::findExecutable("heif-convert");
    const QString encoder = QStandardPaths::findExecutable("heif-enc");
    if (decoder.isEmpty() || encoder.isEmpty() || !QFileInfo::exists(appDir + "/quelt_zalb_worker"))
      QSKIP("needs libheif's example tools and quelt_zalb_worker beside the tests");
    const QString first = path("first.png"), second = path("second.png"), heic = path("burst.heic");
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QVERIFY(picture.save(first));
    picture.fill(QColor(30, 30, 200));
    QVERIFY(picture.save(second));
    QProcess encode; // two top-level images in one file
    encode.start(encoder, {first, second, "-o", heic});
    QVERIFY(encode.waitForFinished(30000));
    QCOMPARE(encode.exitCode(), 0);

    WicConverter service(linuxWorkerCommand(appDir), cacheFolder(), decoder);
    const Answer answer = service.displayPath(heic, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), 30000);
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(heic)));
    QCOMPARE(entriesOf(cacheFolder()), QStringList{cacheFileName(conversionCacheKey(heic))});
    const QImage converted(destinationFor(heic), "PNG");
    QCOMPARE(converted.size(), QSize(16, 12)); // the primary image, from our converter
  }

  void windowsCommandReachesPowerShellExactly()
  {
    const QString bin = path("bin"), argsFile = path("powershell.args");
    wicstandin::powerShell(bin, argsFile, m_folder, log());
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
    const QString source = image("scan.tif");
    {
      WicConverter service(windowsWorkerCommand(), cacheFolder(), noHeifDec());
      const Answer answer = service.displayPath(source, ConversionPriority::Current);
      QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
      qputenv("PATH", oldPath);
      QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(source)));
    }
    qputenv("PATH", oldPath);
    QFile recorded(argsFile);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QList<QByteArray> arguments = recorded.readAll().split('\0');
    QCOMPARE(arguments.takeLast(), QByteArray()); // after the last terminator
    QCOMPARE(arguments, (QList<QByteArray>{"-NoProfile", "-NonInteractive", "-Command",
                                           QByteArray(kExpectedPowerShellScript)}));
    QCOMPARE(QByteArray(kExpectedPowerShellScript).count('\n'), 13);
  }

  void ourConverterProgramConvertsRealFiles()
  {
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!QFileInfo::exists(appDir + "/quelt_zalb_worker"))
      QSKIP("quelt_zalb_worker is not built beside the tests");
    const QString tiff = path("it's a scan é.tif");
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(10, 120, 240));
    QVERIFY(picture.save(tiff, "TIFF"));
    const QString broken = path("broken.tif");
    QVERIFY(testenv::writeFile(broken, "this is not a TIFF file"));
    const QString second = path("second.tiff");
    QVERIFY(picture.scaled(30, 20).save(second, "TIFF"));

    WicConverter service(linuxWorkerCommand(appDir), cacheFolder(), noHeifDec());
    const Answer first = service.displayPath(tiff, ConversionPriority::Current);
    const Answer bad = service.displayPath(broken, ConversionPriority::Current);
    const Answer last = service.displayPath(second, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && bad.isFinished() && last.isFinished(), 30000);
    QCOMPARE(outcomeOf(first).path, std::optional<QString>(destinationFor(tiff)));
    QCOMPARE(outcomeOf(bad).path, std::nullopt);
    QCOMPARE(outcomeOf(last).path, std::optional<QString>(destinationFor(second)));
    const QImage converted(destinationFor(tiff), "PNG");
    QCOMPARE(converted.size(), QSize(300, 200));
    QCOMPARE(converted.pixelColor(150, 100), QColor(10, 120, 240));
    QCOMPARE(QImage(destinationFor(second), "PNG").size(), QSize(30, 20));
    QVERIFY(!QFileInfo::exists(destinationFor(broken)));
  }

  // Where the worker reduces pictures, a strip thumbnail of a TIFF is its
  // picture reduced to fit in 256 pixels, in a cache file of its own, and no
  // full-size PNG is made for it; the picture on screen is still the whole
  // conversion. A file the worker cannot read gives none, as a picture would.
  void realWorkerMakesReducedThumbnails()
  {
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!QFileInfo::exists(appDir + "/quelt_zalb_worker"))
      QSKIP("quelt_zalb_worker is not built beside the tests");
    const QString tiff = path("wide.tif");
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(QColor(10, 120, 240));
    QVERIFY(picture.save(tiff, "TIFF"));
    const QString broken = path("broken.tif");
    QVERIFY(testenv::writeFile(broken, "this is not a TIFF file"));
    const QString thumbnailPng = cacheFolder() + u'/' + cacheFileName(thumbnailKeyOf(conversionCacheKey(tiff)));

    WicConverter service(linuxWorkerCommand(appDir), cacheFolder(), noHeifDec());
    service.setWorkerMakesThumbnails(true);
    const Answer thumbnail = service.displayPath(tiff, ConversionPriority::Thumbnail);
    const Answer bad = service.displayPath(broken, ConversionPriority::Thumbnail);
    QTRY_VERIFY_WITH_TIMEOUT(thumbnail.isFinished() && bad.isFinished(), 30000);
    QCOMPARE(outcomeOf(thumbnail).path, std::optional<QString>(thumbnailPng));
    const QImage small(thumbnailPng, "PNG");
    QCOMPARE(small.size(), QSize(256, 170));
    QCOMPARE(small.pixelColor(128, 85), QColor(10, 120, 240));
    QVERIFY(!QFileInfo::exists(destinationFor(tiff)));
    QCOMPARE(outcomeOf(bad).path, std::nullopt);
    QCOMPARE(service.failureOf(broken), ConversionFailure::CannotConvert);

    const Answer shown = service.displayPath(tiff, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(shown.isFinished(), 30000);
    QCOMPARE(outcomeOf(shown).path, std::optional<QString>(destinationFor(tiff)));
    QCOMPARE(QImage(destinationFor(tiff), "PNG").size(), QSize(600, 400));
    QCOMPARE(QImage(thumbnailPng, "PNG").size(), QSize(256, 170)); // each file its own
  }

  void heicWithoutHeifDecGoesToOurConverter()
  {
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString encoder = QStandardPaths::findExecutable("heif-enc");
    if (!QFileInfo::exists(appDir + "/quelt_zalb_worker") || encoder.isEmpty())
      QSKIP("needs quelt_zalb_worker beside the tests and libheif's heif-enc");
    const QString png = path("source.png"), heic = path("photo.HEIC");
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(QColor(20, 160, 60));
    QVERIFY(picture.save(png));
    QProcess encode;
    encode.start(encoder, {png, "-o", heic});
    QVERIFY(encode.waitForFinished(30000));
    QCOMPARE(encode.exitCode(), 0);

    WicConverter service(linuxWorkerCommand(appDir), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(heic, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), 30000);
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(heic)));
    QCOMPARE(QImage(destinationFor(heic), "PNG").size(), QSize(48, 32));
  }

  // A converter that exits with success on a full disk leaves a PNG cut
  // short: never cached, and converted again the next time it is asked for.
  void truncatedHeifOutputIsRefusedAndTriedAgain()
  {
    const QString heifDec = path("heif/heif-dec"), heifLog = path("heif.log");
    wicstandin::heifDec(heifDec, heifLog, HeifMode::Truncated);
    const QString source = image("full-disk.heic");
    WicConverter service(standIn(Mode::Reply, "ERR\\n"), cacheFolder(), heifDec);
    const Answer first = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(first).path, std::nullopt);
    QVERIFY(!QFileInfo::exists(destinationFor(source)));
    QCOMPARE(service.failureOf(source), ConversionFailure::Interrupted);

    // Space is back: heif-dec now writes the whole file.
    wicstandin::heifDec(heifDec, heifLog, HeifMode::Copy);
    const Answer again = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(again).path, std::optional<QString>(destinationFor(source)));
    QCOMPARE(linesStartingWith(heifLog, "BEGIN ").size(), 2);
    QCOMPARE(QImage(destinationFor(source)).size(), QSize(8, 6));
    QCOMPARE(service.failureOf(source), ConversionFailure::None);
  }

  void incompleteCachedFileIsConvertedAgain_data()
  {
    QTest::addColumn<QByteArray>("cached");
    const QByteArray whole = pngBytes(Qt::green);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("signature only") << whole.left(8);
    QTest::newRow("cut in the pixel data") << whole.left(whole.size() - 20);
    QTest::newRow("cut inside IEND") << whole.left(whole.size() - 4);
    QTest::newRow("not a PNG") << QByteArray("GIF89a and something else entirely");
  }

  void incompleteCachedFileIsConvertedAgain()
  {
    QFETCH(QByteArray, cached);
    const QString source = image("photo.tif", Qt::blue);
    QVERIFY(QDir().mkpath(cacheFolder()));
    QVERIFY(testenv::writeFile(destinationFor(source), cached));
    WicConverter service(standIn(Mode::Copy), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(source)));
    QCOMPARE(linesStartingWith(log(), "REQ ").size(), 1);
    QFile png(destinationFor(source));
    QVERIFY(png.open(QIODevice::ReadOnly));
    QCOMPARE(png.readAll(), pngBytes(Qt::blue));
  }

  void completeCachedFileIsReusedWithoutWork()
  {
    const QString source = image("photo.tif", Qt::blue);
    QVERIFY(QDir().mkpath(cacheFolder()));
    QVERIFY(testenv::writeFile(destinationFor(source), pngBytes(Qt::yellow)));
    WicConverter service(standIn(Mode::Copy), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answer).path, std::optional<QString>(destinationFor(source)));
    QVERIFY(linesStartingWith(log(), "REQ ").isEmpty());
  }

  // A conversion cut short for a reason of the moment is tried again the
  // next time the picture is asked for; one the converter refused is not.
  void transientFailuresAreTriedAgain_data()
  {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("requests");
    QTest::newRow("worker killed") << "kill" << int(ConversionFailure::Interrupted) << 2;
    QTest::newRow("worker silent too long") << "silent" << int(ConversionFailure::Interrupted) << 2;
    QTest::newRow("disk full") << "full" << int(ConversionFailure::DiskFull) << 2;
    QTest::newRow("converter refuses") << "refuse" << int(ConversionFailure::CannotConvert) << 1;
  }

  void transientFailuresAreTriedAgain()
  {
    QFETCH(QString, how);
    QFETCH(int, failure);
    QFETCH(int, requests);
    const QString source = image("scan.tif");
    const Mode mode = how == "kill" || how == "silent" ? Mode::Hold : Mode::Reply;
    WicConverter service(standIn(mode, "ERR\\n"), cacheFolder(), noHeifDec());
    if (how == "silent")
      service.setTimeLimit(std::chrono::milliseconds(200));
    if (how == "full")
      service.setFreeSpaceProbe([](const QString &) { return qint64(4096); });
    const Answer first = service.displayPath(source, ConversionPriority::Current);
    if (how == "kill") {
      QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(log(), "REQ ").size(), 1, kTimeout);
      QVERIFY(::kill(pid_t(startedPids(log()).first()), SIGKILL) == 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(first).path, std::nullopt);
    QCOMPARE(int(service.failureOf(source)), failure);

    QVERIFY(testenv::writeFile(log() + ".release", ""));
    service.setFreeSpaceProbe({});
    const Answer again = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), kTimeout);
    QCOMPARE(linesStartingWith(log(), "REQ ").size(), requests);
    if (mode == Mode::Hold)
      QCOMPARE(outcomeOf(again).path, std::optional<QString>(destinationFor(source)));
  }

  void cacheFolderBrieflyUnwritableIsTriedAgain()
  {
    QVERIFY(testenv::writeFile(path("cache-root/QUELT ZALB"), "a file in the way"));
    const QString source = image("a.tif");
    WicConverter service(standIn(Mode::Copy), cacheFolder(), noHeifDec());
    const Answer first = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), kTimeout);
    QVERIFY(outcomeOf(first).error);
    QCOMPARE(service.failureOf(source), ConversionFailure::CacheUnavailable);
    QVERIFY(QFile::remove(path("cache-root/QUELT ZALB")));
    const Answer again = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(again).path, std::optional<QString>(destinationFor(source)));
  }

  void vanishedSourceSaysSo()
  {
    const QString source = image("gone.tif");
    QVERIFY(QFile::remove(source));
    WicConverter service(standIn(Mode::Copy), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answer).path, std::nullopt);
    QCOMPARE(service.failureOf(source), ConversionFailure::SourceMissing);
  }

  // Our converter killed in the middle of a conversion: the PNG it was
  // writing goes as soon as its death is seen, not at the next start.
  void killedConverterLeavesNoTemporaryFile()
  {
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!QFileInfo::exists(appDir + "/quelt_zalb_worker"))
      QSKIP("quelt_zalb_worker is not built beside the tests");
    const QString tiff = path("large.tif");
    QVERIFY(writeNoiseTiff(tiff));
    WicConverter service(linuxWorkerCommand(appDir), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(tiff, ConversionPriority::Current);
    const QString pattern = QStringLiteral(".quelt_zalb_worker.*");
    const auto temporaries = [&] {
      return QDir(cacheFolder()).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!temporaries().isEmpty(), 20000);
    const QString temporary = temporaries().first();
    const qint64 pid = temporary.section(u'.', 2, 2).toLongLong();
    QVERIFY2(pid > 0, qPrintable(temporary));
    QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(outcomeOf(answer).path, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(temporaries().isEmpty(), kTimeout);
    QVERIFY(!QFileInfo::exists(destinationFor(tiff)));
  }

  // Our converter program stopped in the middle of a real conversion: a
  // thumbnail scrolled away, a preload no longer a neighbour, or one that
  // makes room for the picture on screen. Its callers are answered (with
  // none, or by the picture once it is its turn again), no process of it
  // and no temporary file stay, and the file converts whole afterwards.
  void stoppedRealConversionLeavesNothing_data()
  {
    QTest::addColumn<QString>("how");
    QTest::newRow("thumbnail scrolled away") << "thumbnail";
    QTest::newRow("preload no longer a neighbour") << "preload";
    QTest::newRow("picture on screen comes first") << "screen";
  }

  void stoppedRealConversionLeavesNothing()
  {
    QFETCH(QString, how);
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString program = appDir + "/quelt_zalb_worker";
    if (!QFileInfo::exists(program))
      QSKIP("quelt_zalb_worker is not built beside the tests");
    const QString tiff = path("large.tif");
    QVERIFY(writeNoiseTiff(tiff));
    const QString small = path("small.tif");
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    QVERIFY(picture.save(small, "TIFF"));

    WicConverter service(linuxWorkerCommand(appDir), cacheFolder(), noHeifDec());
    const Answer answer = service.displayPath(
        tiff, how == "preload" ? ConversionPriority::Preload : ConversionPriority::Thumbnail);
    const auto temporaries = [&] {
      return QDir(cacheFolder()).entryList({".quelt_zalb_worker.*"}, QDir::Files | QDir::Hidden | QDir::System);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!temporaries().isEmpty(), 20000);
    const qint64 pid = temporaries().first().section(u'.', 2, 2).toLongLong();
    QVERIFY(pid > 0);
    const QList<qint64> converting = copiesStartedHere(program);
    QVERIFY(!converting.isEmpty());
    QElapsedTimer clock;
    clock.start();
    if (how == "screen") {
      const Answer shown = service.displayPath(small, ConversionPriority::Current);
      QTRY_VERIFY_WITH_TIMEOUT(shown.isFinished(), kTimeout);
      QCOMPARE(outcomeOf(shown).path, std::optional<QString>(destinationFor(small)));
      QCOMPARE(QImage(destinationFor(small)).size(), QSize(30, 20));
      QVERIFY(!answer.isFinished()); // it waits for its turn again
    } else {
      if (how == "thumbnail")
        service.withdrawThumbnailsExcept({});
      else
        service.withdrawPreloadsExcept({});
      QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
      QCOMPARE(outcomeOf(answer).path, std::nullopt);
      QCOMPARE(service.failureOf(tiff), ConversionFailure::None);
    }
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // The stopped worker and its conversion child are gone, and so is what they wrote.
    QTRY_VERIFY_WITH_TIMEOUT(!temporaries().join(u' ').contains(QStringLiteral(".%1.").arg(pid)), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, kTimeout);
    if (how != "screen") {
      QTRY_COMPARE_WITH_TIMEOUT(stillRunning(converting, program), 0, kTimeout);
      QVERIFY(temporaries().isEmpty());
      QVERIFY(!QFileInfo::exists(destinationFor(tiff)));
    }

    // Asked again (or its turn come again), it converts whole.
    const Answer again = how == "screen" ? answer : service.displayPath(tiff, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), 60000);
    QCOMPARE(outcomeOf(again).path, std::optional<QString>(destinationFor(tiff)));
    QCOMPARE(QImage(destinationFor(tiff)).size(), QSize(kNoiseSide, kNoiseSide));
    QTRY_VERIFY_WITH_TIMEOUT(temporaries().isEmpty(), kTimeout);
  }

  void destroyedServiceEndsWaitingConversions_data()
  {
    QTest::addColumn<bool>("workerUp"); // else destroyed while the worker is starting
    QTest::newRow("while starting") << false;
    QTest::newRow("while converting") << true;
  }

  void destroyedServiceEndsWaitingConversions()
  {
    QFETCH(bool, workerUp);
    const QString a = image("a.tif"), b = image("b.tif");
    Answer answerA, answerB;
    {
      WicConverter service(standIn(Mode::Hold), cacheFolder(), noHeifDec());
      auto read = std::make_shared<std::atomic<int>>(0);
      DiskReads reads;
      reads.factsOf = [read](const QString &path) {
        const FileFacts facts = readFileFacts(path);
        ++*read;
        return facts;
      };
      service.setDiskReads(reads);
      answerA = service.displayPath(a, ConversionPriority::Current);
      answerB = service.displayPath(b, ConversionPriority::Current);
      if (workerUp) {
        QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(log(), "REQ ").size(), 1, kTimeout);
      } else {
        // Their dates read (off this thread), then the one turn of the event
        // loop that hands them over and starts the worker: it is starting.
        QElapsedTimer waited;
        waited.start();
        while (read->load() < 2 && waited.elapsed() < kTimeout)
          QThread::msleep(1);
        QCOMPARE(read->load(), 2);
        QTest::qSleep(20);
        QCoreApplication::processEvents();
      }
    }
    QTRY_VERIFY_WITH_TIMEOUT(answerA.isFinished() && answerB.isFinished(), kTimeout);
    for (const Answer &answer : {answerA, answerB}) {
      const Outcome outcome = outcomeOf(answer);
      QCOMPARE(outcome.path, std::nullopt);
      QCOMPARE(outcome.error, !workerUp); // the start never ended
    }
    if (workerUp) {
      // The worker was killed and reaped at once, before it answered: the
      // end of the program waits for no conversion.
      const QList<qint64> pids = startedPids(log());
      QCOMPARE(pids.size(), 1);
      QCOMPARE(::kill(pid_t(pids.first()), 0), -1);
      QCOMPARE(linesStartingWith(log(), "REP ").size(), 0);
      QCOMPARE(linesStartingWith(log(), "REQ ").size(), 1);
      QVERIFY(!QFileInfo::exists(destinationFor(a)));
      // Nothing it or a scratch folder held stays in the cache.
      const QStringList left = QDir(cacheFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
      QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
    }
  }

  void forThisProgramUsesThePlatformPlaces()
  {
    QObject owner;
    const std::unique_ptr<WicConverter> service = WicConverter::forThisProgram(&owner);
    QCOMPARE(service->parent(), &owner);
    QCOMPARE(service->dir(), qEnvironmentVariable("XDG_CACHE_HOME") + "/QUELT ZALB/cache");
    QCOMPARE(service->heifDec(), QCoreApplication::applicationDirPath() + "/heif/heif-dec");
  }
};

QZ_TEST_MAIN(WicConverterTest)
#include "tst_wic_converter.moc"
