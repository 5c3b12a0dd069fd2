// Thumbnails of converted files with real HEIC files (heif-enc), the real
// heif-thumbnailer and heif-dec: a strip thumbnail is a small PNG of its own
// (the file's embedded thumbnail where it has one), never a full-resolution
// conversion; a folder of HEIC files never runs more of them than cores, the
// picture on screen first; thumbnails scrolled away are withdrawn, waiting
// ones never start and running ones are killed, with nothing left behind.

#include "services/conversion/cache_key.h"
#include "services/conversion/converter_platform.h"
#include "services/conversion/wic_converter.h"
#include "support/isolated_test_main.h"
#include "support/wic_stand_ins.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <signal.h>

using namespace wicstandin;
using Answer = QFuture<std::optional<QString>>;

namespace {

constexpr int kTimeout = 30000;

std::optional<QString> pathOf(const Answer &answer)
{
  try {
    return answer.result();
  } catch (...) {
    return std::nullopt;
  }
}

bool allFinished(const QList<Answer> &answers)
{
  return std::all_of(answers.begin(), answers.end(), [](const Answer &a) { return a.isFinished(); });
}

QString realHeifDec()
{
  const QString beside = QCoreApplication::applicationDirPath() + "/heif/heif-dec";
  return QFileInfo::exists(beside) ? beside : QStandardPaths::findExecutable("heif-convert");
}

bool processAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

} // namespace

class WicConverterThumbnailsTest : public QObject
{
  Q_OBJECT

  int m_case = 0;
  QString m_folder;
  QString m_encoder;
  QString m_thumbnailer;
  QString m_decoder;

  QString path(const QString &name) const { return m_folder + u'/' + name; }
  QString cacheFolder() const { return path("cache-root/QUELT ZALB/cache"); }
  QString workerLog() const { return path("worker.log"); }

  // A HEIC of size, with an embedded thumbnail of at most thumbnailSide
  // pixels (0: none).
  QString heic(const QString &name, QSize size, int thumbnailSide = 0)
  {
    const QString png = path(name + ".source.png"), out = path(name);
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        picture.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 90));
    if (!picture.save(png))
      return {};
    QStringList arguments{png, "-o", out};
    if (thumbnailSide > 0)
      arguments << "-t" << QString::number(thumbnailSide);
    QProcess encode;
    encode.start(m_encoder, arguments);
    if (!encode.waitForFinished(kTimeout) || encode.exitCode() != 0)
      return {};
    QFile::remove(png);
    return out;
  }

  // A program that logs "BEGIN <pid> <name> nice=<niceness> <arguments>" and
  // "FINISH <pid>" around the real one, after a pause, so that runs side by
  // side can be counted.
  QString loggingWrapper(const QString &name, const QString &real, const QString &log, double pause)
  {
    const QString wrapper = path("bin/" + name);
    QDir().mkpath(path("bin"));
    const QString body = QStringLiteral("#!/bin/bash\necho \"BEGIN $$ %4 nice=$(nice) $*\" >> '%1'\nsleep %2\n'%3' \"$@\"\n"
                                        "code=$?\necho \"FINISH $$\" >> '%1'\nexit $code\n")
                             .arg(log, QString::number(pause), real, name);
    if (!testenv::writeFile(wrapper, body.toUtf8()) ||
        !QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
      return {};
    return wrapper;
  }

  QString thumbnailDestination(const QString &source) const
  {
    return cacheFolder() + u'/' + cacheFileName(thumbnailKeyOf(conversionCacheKey(source)));
  }
  QString fullDestination(const QString &source) const
  {
    return cacheFolder() + u'/' + cacheFileName(conversionCacheKey(source));
  }
  QStringList scratchFolders() const
  {
    return QDir(cacheFolder()).entryList({".quelt_zalb_scratch*"}, QDir::AllEntries | QDir::Hidden);
  }

private Q_SLOTS:
  void initTestCase()
  {
    m_encoder = QStandardPaths::findExecutable("heif-enc");
    m_thumbnailer = heifThumbnailerPath(QCoreApplication::applicationDirPath());
    m_decoder = realHeifDec();
    if (m_encoder.isEmpty() || m_thumbnailer.isEmpty() || m_decoder.isEmpty())
      QSKIP("needs libheif's heif-enc, heif-convert (libheif-examples) and heif-thumbnailer");
  }

  void init()
  {
    m_folder = testenv::root() + QStringLiteral("/case%1").arg(++m_case);
    QVERIFY(QDir().mkpath(m_folder));
  }

  // The thumbnail is the file's own where it has one (its size shows it),
  // else its picture scaled into 256 px; no full-resolution PNG is made and
  // the worker converts nothing.
  void stripThumbnailIsSmallAndNoFullConversion_data()
  {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("embedded");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("embedded thumbnail") << QSize(600, 400) << 96 << QSize(96, 64);
    QTest::newRow("no thumbnail: scaled") << QSize(600, 400) << 0 << QSize(256, 171);
    QTest::newRow("small picture: as it is") << QSize(120, 80) << 0 << QSize(120, 80);
  }

  void stripThumbnailIsSmallAndNoFullConversion()
  {
    QFETCH(QSize, size);
    QFETCH(int, embedded);
    QFETCH(QSize, expected);
    const QString source = heic("photo.heic", size, embedded);
    QVERIFY(!source.isEmpty());
    WicConverter service(worker(m_folder, workerLog(), Mode::Copy), cacheFolder(), m_decoder);
    service.setHeifThumbnailer(m_thumbnailer);
    const Answer answer = service.displayPath(source, ConversionPriority::Thumbnail);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(pathOf(answer), std::optional<QString>(thumbnailDestination(source)));
    const QSize made = QImageReader(thumbnailDestination(source)).size();
    // libheif rounds a scaled side either way.
    QVERIFY2(std::abs(made.width() - expected.width()) <= 1 &&
                 std::abs(made.height() - expected.height()) <= 1,
             qPrintable(QStringLiteral("%1x%2").arg(made.width()).arg(made.height())));
    QVERIFY(!QFileInfo::exists(fullDestination(source)));
    QVERIFY(linesStartingWith(workerLog(), "REQ ").isEmpty());
    QVERIFY(scratchFolders().isEmpty());

    // The picture on screen is the full conversion, apart from the thumbnail.
    const Answer shown = service.displayPath(source, ConversionPriority::Current);
    QTRY_VERIFY_WITH_TIMEOUT(shown.isFinished(), kTimeout);
    QCOMPARE(pathOf(shown), std::optional<QString>(fullDestination(source)));
    QCOMPARE(QImageReader(fullDestination(source)).size(), size);
  }

  // A file the thumbnailer refuses (damaged) still gets its chance through
  // the full conversion, at the thumbnails' turn; a file nothing can read
  // ends with none.
  void refusedByTheThumbnailerFallsBackToConversion()
  {
    const QString good = heic("good.heic", QSize(64, 48));
    QVERIFY(!good.isEmpty());
    const QString thumbnailLog = path("thumbnailer.log");
    // A thumbnailer that always fails: the fallback converts the file.
    const QString failing = path("bin/failing-thumbnailer");
    heifDec(failing, thumbnailLog, HeifMode::Fail);
    WicConverter service(worker(m_folder, workerLog(), Mode::Copy), cacheFolder(), m_decoder);
    service.setHeifThumbnailer(failing);
    const Answer answer = service.displayPath(good, ConversionPriority::Thumbnail);
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kTimeout);
    QCOMPARE(logLines(thumbnailLog).size(), 2); // it was tried
    QCOMPARE(pathOf(answer), std::optional<QString>(fullDestination(good)));
    QVERIFY(!QFileInfo::exists(thumbnailDestination(good)));
    QVERIFY(scratchFolders().isEmpty());
  }

  // Twelve HEIC files in the strip, then the picture on screen: never more
  // runs than cores, the picture's run ahead of the thumbnails still
  // waiting, and every thumbnail made by the thumbnailer, niced below the
  // picture's run so that a busy machine serves the picture first.
  void folderOfHeicRunsAtMostOnePerCoreScreenFirst()
  {
    const QString log = path("runs.log");
    const QString thumbnailer = loggingWrapper("heif-thumbnailer", m_thumbnailer, log, 0.2);
    const QString decoder = loggingWrapper("heif-dec", m_decoder, log, 0.2);
    QVERIFY(!thumbnailer.isEmpty() && !decoder.isEmpty());
    QStringList strip;
    for (int i = 0; i < 12; ++i) {
      strip.append(heic(QStringLiteral("strip%1.heic").arg(i), QSize(96, 64)));
      QVERIFY(!strip.last().isEmpty());
    }
    const QString shown = heic("shown.heic", QSize(96, 64));
    const int cores = std::max(1, QThread::idealThreadCount());
    WicConverter service(worker(m_folder, workerLog(), Mode::Copy), cacheFolder(), decoder);
    service.setHeifThumbnailer(thumbnailer);
    QList<Answer> answers;
    for (const QString &file : std::as_const(strip))
      answers.append(service.displayPath(file, ConversionPriority::Thumbnail));
    const Answer current = service.displayPath(shown, ConversionPriority::Current);
    answers.append(current);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(answers), 4 * kTimeout);
    for (int i = 0; i < strip.size(); ++i)
      QCOMPARE(pathOf(answers.at(i)), std::optional<QString>(thumbnailDestination(strip.at(i))));
    QCOMPARE(pathOf(current), std::optional<QString>(fullDestination(shown)));

    int running = 0, most = 0, begun = 0, shownRank = -1;
    QSet<QString> decoderNiceness, thumbnailerNiceness;
    for (const QString &line : logLines(log)) {
      if (line.startsWith("BEGIN ")) {
        const QStringList words = line.split(u' ');
        (words.value(2) == "heif-dec" ? decoderNiceness : thumbnailerNiceness).insert(words.value(3));
        most = std::max(most, ++running);
        if (line.contains(shown))
          shownRank = begun;
        ++begun;
      } else if (line.startsWith("FINISH ")) {
        --running;
      }
    }
    QCOMPARE(begun, strip.size() + 1);
    QCOMPARE(decoderNiceness.size(), 1);
    const int decoderNice = decoderNiceness.values().first().mid(5).toInt();
    QCOMPARE(thumbnailerNiceness, QSet<QString>{QStringLiteral("nice=%1").arg(std::min(19, decoderNice + 10))});
    QVERIFY2(most <= cores, qPrintable(QStringLiteral("%1 runs at once on %2 cores").arg(most).arg(cores)));
    // Thumbnails hold every core but one, so the picture's run starts at
    // once when its request arrives (after its own cache check, which may
    // let a round of thumbnail runs start first on a slow machine).
    QVERIFY2(shownRank >= 0 && shownRank <= 2 * cores, qPrintable(QString::number(shownRank)));
    QVERIFY(scratchFolders().isEmpty());
  }

  // The strip scrolls: the thumbnails no longer in view are withdrawn.
  // Waiting runs never start, running ones are killed with their scratch
  // folders; their callers get none at once, no failure is remembered, and
  // the thumbnails kept in view go on.
  void scrollingAwayWithdrawsWaitingAndKillsRunning_data()
  {
    QTest::addColumn<bool>("keepFirst");
    QTest::newRow("all scrolled away") << false;
    QTest::newRow("the first stays in view") << true;
  }

  void scrollingAwayWithdrawsWaitingAndKillsRunning()
  {
    QFETCH(bool, keepFirst);
    const QString log = path("hang.log");
    // Logs its PID, writes half a PNG to its output (the last argument), sleeps.
    const QString hanging = path("bin/hanging-thumbnailer");
    QDir().mkpath(path("bin"));
    const QString body =
        QStringLiteral("#!/bin/bash\necho \"PID $$\" >> '%1'\nprintf 'half a PNG' > \"${@: -1}\"\n"
                       "exec sleep 60\n")
            .arg(log);
    QVERIFY(testenv::writeFile(hanging, body.toUtf8()));
    QVERIFY(QFile::setPermissions(hanging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QStringList strip;
    for (int i = 0; i < 6; ++i) {
      strip.append(heic(QStringLiteral("strip%1.heic").arg(i), QSize(32, 24)));
      QVERIFY(!strip.last().isEmpty());
    }
    WicConverter service(worker(m_folder, workerLog(), Mode::Copy), cacheFolder(), m_decoder);
    service.setHeifThumbnailer(hanging);
    QList<Answer> answers;
    for (const QString &file : std::as_const(strip))
      answers.append(service.displayPath(file, ConversionPriority::Thumbnail));
    const int allowed = std::max(1, QThread::idealThreadCount() - 1);
    QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(log, "PID ").size(), allowed, kTimeout);
    QList<qint64> pids;
    for (const QString &line : linesStartingWith(log, "PID "))
      pids.append(line.mid(4).toLongLong());
    QVERIFY(!scratchFolders().isEmpty()); // the running ones write there
    // The first asked is among the running ones: runs start oldest first.
    const QSet<QString> keep = keepFirst ? QSet<QString>{strip.first()} : QSet<QString>{};

    QElapsedTimer clock;
    clock.start();
    service.withdrawThumbnailsExcept(keep);
    const auto withdrawnAnswered = [&] {
      for (int i = 0; i < answers.size(); ++i)
        if (!(keepFirst && i == 0) && !answers.at(i).isFinished())
          return false;
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(withdrawnAnswered(), 2000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    for (int i = keepFirst ? 1 : 0; i < answers.size(); ++i) {
      QCOMPARE(pathOf(answers.at(i)), std::nullopt);
      QCOMPARE(service.failureOf(strip.at(i)), ConversionFailure::None);
    }
    // The killed ones are gone, the kept one still runs; the waiting ones
    // never started, and nothing new starts in their place but what is kept.
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(pids.begin(), pids.end(), processAlive) == (keepFirst ? 1 : 0),
                             2000);
    QTest::qWait(300);
    QCOMPARE(linesStartingWith(log, "PID ").size(), allowed);
    QCOMPARE(scratchFolders().size(), keepFirst ? 1 : 0);
    if (keepFirst)
      QVERIFY(!answers.first().isFinished());
    QVERIFY(!QFileInfo::exists(thumbnailDestination(strip.last())));
  }

  // A thumbnail withdrawn and asked again converts again (nothing of the
  // withdrawn run is kept), and a thumbnail that the picture on screen also
  // waits for is not withdrawn.
  void withdrawnThumbnailIsMadeWhenAskedAgain()
  {
    const QString source = heic("again.heic", QSize(64, 48));
    QVERIFY(!source.isEmpty());
    const QString log = path("slow.log");
    const QString slow = loggingWrapper("heif-thumbnailer", m_thumbnailer, log, 0.5);
    WicConverter service(worker(m_folder, workerLog(), Mode::Copy), cacheFolder(), m_decoder);
    service.setHeifThumbnailer(slow);
    const Answer first = service.displayPath(source, ConversionPriority::Thumbnail);
    QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(log, "BEGIN ").size(), 1, kTimeout);
    service.withdrawThumbnailsExcept({});
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 2000);
    QCOMPARE(pathOf(first), std::nullopt);
    const Answer second = service.displayPath(source, ConversionPriority::Thumbnail);
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), kTimeout);
    QCOMPARE(pathOf(second), std::optional<QString>(thumbnailDestination(source)));
    QCOMPARE(linesStartingWith(log, "BEGIN ").size(), 2);
  }
};

QZ_TEST_MAIN(WicConverterThumbnailsTest)
#include "tst_wic_converter_thumbnails.moc"
