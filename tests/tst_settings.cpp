#include "settings/accent_palette.h"
#include "settings/settings.h"
#include "support/isolated_test_main.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#ifdef Q_OS_UNIX
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

QByteArray readAll(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr qint64 kMiB = 1024 * 1024;
const QByteArray kTealSettings = R"({"lang":"en","accent":"teal","sidebar":false,"dark":false})";

/// Valid settings padded with trailing blanks (still valid JSON) to a size.
QByteArray paddedSettings(qint64 size)
{
  return kTealSettings + QByteArray(size - kTealSettings.size(), ' ');
}

#ifdef Q_OS_UNIX
/// What a path names without following links.
enum class Kind { Missing, Regular, Link, Fifo, CharDevice, Other };

Kind kindOf(const QString &path, bool followLinks)
{
  struct stat info = {};
  const QByteArray name = QFile::encodeName(path);
  if ((followLinks ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0)
    return Kind::Missing;
  if (S_ISREG(info.st_mode))
    return Kind::Regular;
  if (S_ISLNK(info.st_mode))
    return Kind::Link;
  if (S_ISFIFO(info.st_mode))
    return Kind::Fifo;
  if (S_ISCHR(info.st_mode))
    return Kind::CharDevice;
  return Kind::Other;
}

/// Makes a special file in the test's own folder: a FIFO, or a character
/// device node with the numbers of the zero device (reading it gives zeros
/// without end; no real device file is touched).
bool makeSpecialFile(const QString &path, Kind kind)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray name = QFile::encodeName(path);
  if (kind == Kind::Fifo)
    return ::mkfifo(name.constData(), 0600) == 0;
  return ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

/// If the test is still blocked after a few seconds, opens the FIFO for
/// writing and closes it, so that a reader stuck in open() gets end of file
/// and the test fails instead of hanging.
class FifoWatchdog
{
public:
  explicit FifoWatchdog(const QString &fifo) : m_fifo(QFile::encodeName(fifo))
  {
    m_thread = std::thread([this] {
      std::unique_lock lock(m_mutex);
      if (m_done.wait_for(lock, std::chrono::seconds(5), [this] { return m_finished; }))
        return;
      m_fired = true;
      for (int attempt = 0; attempt < 50 && !m_finished; ++attempt) {
        const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          ::close(fd);
          break;
        }
        m_done.wait_for(lock, std::chrono::milliseconds(100));
      }
    });
  }
  /// Stops watching; true when the watchdog had to unblock a reader.
  bool finish()
  {
    {
      std::lock_guard lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
    return m_fired;
  }

private:
  QByteArray m_fifo;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  bool m_fired = false;
};
#endif

} // namespace

class SettingsTest : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void init()
  {
    qputenv("APPDATA", QFile::encodeName(testenv::root() + "/appdata"));
    QFile::remove(Settings::filePath());
  }

  void fileLocation()
  {
    QCOMPARE(Settings::filePath(), testenv::root() + "/appdata/QUELT ZALB/settings.json");
    qunsetenv("APPDATA");
    // Without APPDATA: the per-user configuration folder, never the shared temporary folder.
    QCOMPARE(Settings::filePath(), testenv::root() + "/config/QUELT ZALB/settings.json");
  }

  void defaultsWithoutFile()
  {
    Settings settings;
    settings.load();
    QCOMPARE(settings.lang(), languageForLocale(QLocale::system().name()));
    QCOMPARE(settings.accent(), QString("orange"));
    QCOMPARE(settings.sidebar(), true);
    QCOMPARE(settings.dark(), true);
    QCOMPARE(settings.color(), QColor(0xF5, 0x7C, 0x00));
    settings.waitForPendingSaves();
    QVERIFY(!QFile::exists(Settings::filePath())); // a run without changes writes nothing
  }

  void languageFromLocale_data()
  {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("lang");
    QTest::newRow("French France") << "fr_FR" << "fr";
    QTest::newRow("French Canada") << "fr-CA" << "fr";
    QTest::newRow("English") << "en_US" << "en";
    QTest::newRow("German") << "de_DE" << "en";
    QTest::newRow("C locale") << "C" << "en";
  }
  void languageFromLocale()
  {
    QFETCH(QString, locale);
    QFETCH(QString, lang);
    QCOMPARE(languageForLocale(locale), lang);
  }

  void loadTakesEachMemberOnItsOwn_data()
  {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<bool>("sidebar");
    QTest::addColumn<bool>("dark");
    const QString sys = languageForLocale(QLocale::system().name());
    QTest::newRow("all valid") << QByteArray(R"({"lang":"en","accent":"teal","sidebar":false,"dark":false})")
                               << "en" << "teal" << false << false;
    QTest::newRow("only dark valid")
        << QByteArray(R"({"lang":"de","accent":"purple","sidebar":"no","dark":false})") << sys << "orange"
        << true << false;
    QTest::newRow("wrong types") << QByteArray(R"({"lang":1,"accent":true,"sidebar":0,"dark":"true"})") << sys
                                 << "orange" << true << true;
    QTest::newRow("accent key case matters") << QByteArray(R"({"accent":"Teal","lang":"FR"})") << sys
                                             << "orange" << true << true;
    QTest::newRow("extra members ignored") << QByteArray(R"({"zoom":3,"lang":"fr","x":{"y":1}})") << "fr"
                                           << "orange" << true << true;
    QTest::newRow("array") << QByteArray(R"(["fr","teal"])") << sys << "orange" << true << true;
    QTest::newRow("bare string") << QByteArray(R"("fr")") << sys << "orange" << true << true;
    QTest::newRow("not JSON") << QByteArray("lang=fr") << sys << "orange" << true << true;
    QTest::newRow("truncated") << QByteArray(R"({"lang":"en","dark":fal)") << sys << "orange" << true << true;
    QTest::newRow("empty file") << QByteArray() << sys << "orange" << true << true;
    QTest::newRow("null members") << QByteArray(R"({"lang":null,"sidebar":null})") << sys << "orange" << true
                                  << true;
  }
  void loadTakesEachMemberOnItsOwn()
  {
    QFETCH(QByteArray, content);
    QVERIFY(testenv::writeFile(Settings::filePath(), content));
    Settings settings;
    QSignalSpy notified(&settings, &Settings::changed);
    settings.load();
    QTEST(settings.lang(), "lang");
    QTEST(settings.accent(), "accent");
    QTEST(settings.sidebar(), "sidebar");
    QTEST(settings.dark(), "dark");
    QCOMPARE(notified.count(), 0); // loading does not notify
  }

  void unreadableFileKeepsDefaults()
  {
    QDir().mkpath(Settings::filePath()); // a folder where the file should be
    Settings settings;
    settings.load();
    QCOMPARE(settings.accent(), QString("orange"));
    settings.update({.dark = false}); // the save fails quietly
    settings.waitForPendingSaves();
    QCOMPARE(settings.dark(), false);
    QDir().rmdir(Settings::filePath());
  }

  void onlyASmallRegularFileIsRead_data()
  {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("taken");
    QTest::newRow("exactly 1 MiB") << "1 MiB" << true;
    QTest::newRow("one byte over 1 MiB") << "1 MiB + 1" << false;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("character device") << "device" << false;
    QTest::newRow("link to a FIFO") << "link to fifo" << false;
    QTest::newRow("link to a character device") << "link to device" << false;
    QTest::newRow("link to a small file") << "link to file" << true;
  }
  void onlyASmallRegularFileIsRead()
  {
    // Anything but a regular file of at most 1 MiB is unreadable: defaults,
    // at once, without blocking on a FIFO or reading a device without end.
    QFETCH(QString, fixture);
    QFETCH(bool, taken);
#ifdef Q_OS_UNIX
    const QString path = Settings::filePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString elsewhere = testenv::root() + "/elsewhere/" + QString(fixture).replace(' ', '-');
    QFile::remove(elsewhere);
    QString fifo;
    if (fixture == "1 MiB")
      QVERIFY(testenv::writeFile(path, paddedSettings(kMiB)));
    else if (fixture == "1 MiB + 1")
      QVERIFY(testenv::writeFile(path, paddedSettings(kMiB + 1)));
    else if (fixture == "fifo")
      QVERIFY(makeSpecialFile(fifo = path, Kind::Fifo));
    else if (fixture == "device")
      QVERIFY(makeSpecialFile(path, Kind::CharDevice));
    else if (fixture == "link to fifo")
      QVERIFY(makeSpecialFile(fifo = elsewhere, Kind::Fifo) && QFile::link(elsewhere, path));
    else if (fixture == "link to device")
      QVERIFY(makeSpecialFile(elsewhere, Kind::CharDevice) && QFile::link(elsewhere, path));
    else if (fixture == "link to file")
      QVERIFY(testenv::writeFile(elsewhere, kTealSettings) && QFile::link(elsewhere, path));

    Settings settings;
    QElapsedTimer clock;
    clock.start();
    if (fifo.isEmpty()) {
      settings.load();
    } else {
      FifoWatchdog watchdog(fifo);
      settings.load();
      QVERIFY2(!watchdog.finish(), "loading blocked on a FIFO");
    }
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("loading took %1 ms").arg(clock.elapsed())));
    QCOMPARE(settings.accent(), QString(taken ? "teal" : "orange"));
    QCOMPARE(settings.dark(), !taken);
    QFile::remove(path);
#else
    Q_UNUSED(fixture);
    Q_UNUSED(taken);
    QSKIP("FIFOs and device nodes are made with POSIX calls");
#endif
  }

  void saveReplacesOnlyRegularFiles_data()
  {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("written");
    QTest::newRow("link to a character device") << "link to device" << false;
    QTest::newRow("link to a FIFO") << "link to fifo" << false;
    QTest::newRow("character device") << "device" << false;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("dangling link") << "dangling link" << false;
    QTest::newRow("link to another user's file") << "link to foreign file" << false;
    QTest::newRow("link to an own regular file") << "link to file" << true;
    QTest::newRow("regular file") << "file" << true;
  }
  void saveReplacesOnlyRegularFiles()
  {
    // A save never turns a device or a FIFO into a regular file, and never
    // writes through a link: a link to the user's own regular file gives way
    // to a regular file, its target stays as it was.
    QFETCH(QString, fixture);
    QFETCH(bool, written);
#ifdef Q_OS_UNIX
    const QString path = Settings::filePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString target = testenv::root() + "/elsewhere/save-" + QString(fixture).replace(' ', '-');
    const QByteArray targetContent = "not settings";
    QFile::remove(target);
    Kind targetKind = Kind::Regular;
    if (fixture == "file") {
      QVERIFY(testenv::writeFile(path, targetContent));
    } else if (fixture == "device" || fixture == "fifo") {
      QVERIFY(makeSpecialFile(path, fixture == "fifo" ? Kind::Fifo : Kind::CharDevice));
    } else {
      if (fixture == "link to device" || fixture == "link to fifo") {
        targetKind = fixture == "link to fifo" ? Kind::Fifo : Kind::CharDevice;
        QVERIFY(makeSpecialFile(target, targetKind));
      } else if (fixture == "dangling link") {
        targetKind = Kind::Missing;
        QDir().mkpath(QFileInfo(target).absolutePath());
      } else {
        QVERIFY(testenv::writeFile(target, targetContent));
        if (fixture == "link to foreign file")
          QCOMPARE(::chown(QFile::encodeName(target).constData(), ::geteuid() + 4242, ::getegid()), 0);
      }
      QVERIFY(QFile::link(target, path));
    }
    const Kind before = kindOf(path, false);

    Settings settings;
    settings.update({.accent = "violet"});
    settings.waitForPendingSaves();

    if (written) {
      QCOMPARE(kindOf(path, false), Kind::Regular);
      QCOMPARE(readAll(path), settings.toJson());
    } else {
      QCOMPARE(kindOf(path, false), before);
    }
    if (before == Kind::Link) {
      QCOMPARE(kindOf(target, false), targetKind);
      if (targetKind == Kind::Regular)
        QCOMPARE(readAll(target), targetContent);
    }
    // No temporary file left beside the settings file; what was replaced
    // ("not settings") is kept aside, as it was: a file, or the link.
    const QStringList left = written ? QStringList{"settings.json", "settings.json.bad"}
                                     : QStringList{"settings.json"};
    QCOMPARE(QFileInfo(path).dir().entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), left);
    if (written) {
      QCOMPARE(kindOf(path + ".bad", false), before);
      QCOMPARE(readAll(path + ".bad"), targetContent);
    }
    QFile::remove(path);
    QFile::remove(path + ".bad");
    QFile::remove(target);
#else
    Q_UNUSED(fixture);
    Q_UNUSED(written);
    QSKIP("FIFOs and device nodes are made with POSIX calls");
#endif
  }

  void updateNotifiesThenSavesCompactFile()
  {
    QVERIFY(testenv::writeFile(Settings::filePath(), R"({"dark":false,"extra":1,"lang":"en"})"));
    Settings settings;
    settings.load();
    QSignalSpy notified(&settings, &Settings::changed);
    settings.update({.accent = "violet", .sidebar = false});
    QCOMPARE(notified.count(), 1);
    settings.waitForPendingSaves();
    // Members in file order, extra members gone, nothing else changed.
    QCOMPARE(readAll(Settings::filePath()),
             QByteArray(R"({"lang":"en","accent":"violet","sidebar":false,"dark":false})"));
  }

  // A file that is no settings object is kept once beside the new one.
  void corruptFileIsKeptAside_data()
  {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("keptAside");
    // Cut short (not written as a raw string: moc would count its brace).
    QTest::newRow("cut short") << kTealSettings.left(20) << true;
    QTest::newRow("an array") << QByteArray("[1,2,3]") << true;
    QTest::newRow("a bare string") << QByteArray(R"("dark")") << true;
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\xff", 11) << true;
    QTest::newRow("empty: nothing to keep") << QByteArray() << false;
    QTest::newRow("blanks: nothing to keep") << QByteArray(" \n\t ") << false;
    QTest::newRow("an object with bad members is no corrupt file")
        << QByteArray(R"({"lang":"de","accent":7})") << false;
  }
  void corruptFileIsKeptAside()
  {
    QFETCH(QByteArray, content);
    QFETCH(bool, keptAside);
    const QString path = Settings::filePath();
    const QString aside = path + ".bad";
    QVERIFY(testenv::writeFile(path, content));
    QVERIFY(testenv::writeFile(aside, "an older file kept aside"));

    Settings settings;
    settings.load();
    settings.update({.accent = "teal"});
    settings.waitForPendingSaves();
    QCOMPARE(readAll(path), settings.toJson());
    QCOMPARE(readAll(aside), keptAside ? content : QByteArray("an older file kept aside"));

    // Once: the next save finds a good file and keeps nothing more.
    settings.update({.dark = false});
    settings.waitForPendingSaves();
    QCOMPARE(readAll(path), settings.toJson());
    QCOMPARE(readAll(aside), keptAside ? content : QByteArray("an older file kept aside"));
    QFile::remove(aside);
  }

  // Two copies of the program open at once: each save writes only what its
  // update changed over the file as it is, so neither undoes the other.
  void twoCopiesKeepEachOthersChanges()
  {
    QVERIFY(testenv::writeFile(Settings::filePath(), kTealSettings));
    Settings first, second;
    first.load();
    second.load();

    first.update({.lang = "fr"});
    first.waitForPendingSaves();
    second.update({.dark = true});
    second.waitForPendingSaves();
    QCOMPARE(readAll(Settings::filePath()),
             QByteArray(R"({"lang":"fr","accent":"teal","sidebar":false,"dark":true})"));

    first.update({.accent = "violet", .sidebar = true});
    first.waitForPendingSaves();
    QCOMPARE(readAll(Settings::filePath()),
             QByteArray(R"({"lang":"fr","accent":"violet","sidebar":true,"dark":true})"));
    // Each copy still shows what it was told; a new copy reads both.
    QCOMPARE(first.dark(), false);
    QCOMPARE(second.lang(), QString("en"));
    Settings third;
    third.load();
    QCOMPARE(third.toJson(), readAll(Settings::filePath()));

    // Where the file holds no valid value, the saving copy's own one goes in.
    QVERIFY(testenv::writeFile(Settings::filePath(), R"({"lang":"de","dark":"yes"})"));
    second.update({.sidebar = false});
    second.waitForPendingSaves();
    QCOMPARE(readAll(Settings::filePath()),
             QByteArray(R"({"lang":"en","accent":"teal","sidebar":false,"dark":true})"));
  }

  void updateWithoutChangeStillNotifiesAndSaves()
  {
    Settings settings;
    QSignalSpy notified(&settings, &Settings::changed);
    settings.update();
    QCOMPARE(notified.count(), 1);
    settings.waitForPendingSaves();
    QVERIFY(QFile::exists(Settings::filePath()));
    QVERIFY(QJsonDocument::fromJson(readAll(Settings::filePath())).isObject());
  }

  void savesCreateMissingFolders()
  {
    qputenv("APPDATA", QFile::encodeName(testenv::root() + "/deep/er/appdata"));
    Settings settings;
    settings.update({.lang = "fr"});
    settings.waitForPendingSaves();
    QVERIFY(QFile::exists(testenv::root() + "/deep/er/appdata/QUELT ZALB/settings.json"));
  }

  void rapidUpdatesEndWithTheLastCompleteFile()
  {
    Settings settings;
    const QStringList keys = {"violet", "blue", "green", "red", "pink", "teal", "orange", "graphite"};
    for (int round = 0; round < 25; ++round)
      for (const QString &key : keys)
        settings.update({.accent = key, .dark = round % 2 == 0});
    settings.waitForPendingSaves();
    QCOMPARE(readAll(Settings::filePath()), settings.toJson());
    const QDir folder = QFileInfo(Settings::filePath()).dir();
    QCOMPARE(folder.entryList(QDir::Files), QStringList{"settings.json"}); // no temporary files left
    Settings reread;
    reread.load();
    QCOMPARE(reread.accent(), QString("graphite"));
    QCOMPARE(reread.dark(), true); // the last round is even
  }

  void unknownAccentGivesOrangeColour()
  {
    Settings settings;
    settings.update({.accent = "chartreuse"});
    QCOMPARE(settings.accent(), QString("chartreuse"));
    QCOMPARE(settings.color(), QColor::fromRgba(0xFFF57C00));
    settings.update({.accent = "emerald"});
    QCOMPARE(settings.color(), QColor::fromRgba(0xFF087A55));
    settings.waitForPendingSaves();
  }

  void paletteAndNames()
  {
    const QList<AccentEntry> &palette = accentPalette();
    QCOMPARE(palette.size(), 10);
    QCOMPARE(palette.first().key, QString("violet"));
    QCOMPARE(palette.last().key, QString("caramel"));
    Settings::instance().update({.lang = "fr"});
    QCOMPARE(accentName("emerald"), QString::fromUtf8("Émeraude"));
    QCOMPARE(accentName("teal"), QString("Turquoise"));
    QVERIFY(isFr());
    QCOMPARE(frEn("Fermer", "Close"), QString("Fermer"));
    Settings::instance().update({.lang = "en"});
    QCOMPARE(accentName("violet"), QString("Purple"));
    QCOMPARE(frEn("Fermer", "Close"), QString("Close"));
    QVERIFY(!isFr());
    // Inside a QObject member function (this test class is one) the text
    // function is still ours, not QObject::tr.
    QCOMPARE(frEn(QStringLiteral("Annuler"), QStringLiteral("Cancel")), QString("Cancel"));
    Settings::instance().waitForPendingSaves();
  }
};

QZ_TEST_MAIN(SettingsTest)
#include "tst_settings.moc"
