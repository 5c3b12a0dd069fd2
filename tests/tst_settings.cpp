#include "settings/accent_palette.h"
#include "settings/settings.h"
#include "support/isolated_test_main.h"

#include <QSignalSpy>

namespace {

QByteArray readAll(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
