// The Windows side of the platform rules that the shared tests check for
// Linux: where the settings file and the conversion cache live, how the
// settings file is read and replaced, which paths are too long, and that a
// Windows copy checks for updates. Runs under Wine.

#include "support/isolated_test_main.h"

#include "services/conversion/converter_platform.h"
#include "services/folders/path_length.h"
#include "services/folders/path_location.h"
#include "services/update/update_check.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {

/// Sets (or, with an empty value, removes) a variable in the C runtime's
/// environment, which is where qEnvironmentVariable reads it on Windows;
/// wide, so any letter survives.
void setRuntimeVariable(const wchar_t *name, const QString &value)
{
  _wputenv_s(name, reinterpret_cast<const wchar_t *>(value.utf16()));
}

/// A path compared without regard to which separator it uses.
QString slashes(const QString &path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

QString folderOf(const QString &name) { return testenv::root() + QStringLiteral("/") + name; }

} // namespace

class TestPlatformWindows : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void cleanup() { setRuntimeVariable(L"APPDATA", QDir::toNativeSeparators(folderOf("appdata"))); }

  // %APPDATA%\QUELT ZALB\settings.json, or the temporary folder without
  // APPDATA (there is no configuration folder to fall back on).
  void settingsFileLocation_data()
  {
    QTest::addColumn<QString>("appData"); // empty: unset
    QTest::addColumn<QString>("root");
    const QString temp = QDir::tempPath();
    QTest::newRow("APPDATA") << QDir::toNativeSeparators(folderOf("appdata")) << folderOf("appdata");
    QTest::newRow("APPDATA with accents and spaces")
        << QDir::toNativeSeparators(folderOf("Données d’Zoé")) << folderOf("Données d’Zoé");
    QTest::newRow("APPDATA with '/'") << folderOf("appdata") << folderOf("appdata");
    QTest::newRow("no APPDATA: the temporary folder") << QString() << temp;
  }
  void settingsFileLocation()
  {
    QFETCH(QString, appData);
    QFETCH(QString, root);
    setRuntimeVariable(L"APPDATA", appData);
    QCOMPARE(qEnvironmentVariable("APPDATA"), appData);
    QCOMPARE(slashes(Settings::filePath()), slashes(root) + "/QUELT ZALB/settings.json");
  }

  // A change is saved as the compact JSON object, through a temporary file
  // that does not stay behind, and read back by the next run.
  void settingsSavedAndReadBack()
  {
    const QString path = Settings::filePath();
    QFile::remove(path);
    {
      Settings settings;
      settings.update(SettingsChange{QStringLiteral("en"), QStringLiteral("teal"), false, false});
      settings.waitForPendingSaves();
      QCOMPARE(readSettingsFile(path),
               std::optional<QByteArray>(R"({"lang":"en","accent":"teal","sidebar":false,"dark":false})"));
      // Saved again over the existing file (closed: Windows replaces no open
      // file): replaced, still alone.
      settings.update(SettingsChange{std::nullopt, QStringLiteral("violet"), std::nullopt, true});
      settings.waitForPendingSaves();
    }
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"settings.json"});
    Settings next;
    next.load();
    QCOMPARE(next.lang(), QString("en"));
    QCOMPARE(next.accent(), QString("violet"));
    QCOMPARE(next.sidebar(), false);
    QCOMPARE(next.dark(), true);
  }

  void onlyASmallFileIsRead_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("empty file") << "file" << qint64(0) << true;
    QTest::newRow("exactly 1 MiB") << "file" << kMaxSettingsFileBytes << true;
    QTest::newRow("one byte over 1 MiB") << "file" << kMaxSettingsFileBytes + 1 << false;
    QTest::newRow("folder") << "folder" << qint64(0) << false;
    QTest::newRow("missing") << "missing" << qint64(0) << false;
  }
  void onlyASmallFileIsRead()
  {
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(bool, read);
    const QString path = folderOf("read/") + QTest::currentDataTag() + "/settings.json";
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (kind == "file")
      QVERIFY(testenv::writeFile(path, QByteArray(size, ' ')));
    else if (kind == "folder")
      QVERIFY(QDir().mkpath(path));
    const std::optional<QByteArray> content = readSettingsFile(path);
    QCOMPARE(content.has_value(), read);
    if (read)
      QCOMPARE(content->size(), size);
  }

  // Written where nothing or a plain file stands (parents made as needed);
  // a folder at the path is left as it is.
  void writeOnlyOverAFile_data()
  {
    QTest::addColumn<QString>("standing");
    QTest::addColumn<bool>("written");
    QTest::newRow("nothing, parents missing") << "nothing" << true;
    QTest::newRow("plain file") << "file" << true;
    QTest::newRow("folder") << "folder" << false;
  }
  void writeOnlyOverAFile()
  {
    QFETCH(QString, standing);
    QFETCH(bool, written);
    const QString path = folderOf("write/") + QTest::currentDataTag() + "/a/b/settings.json";
    if (standing == "file")
      QVERIFY(testenv::writeFile(path, "old content, longer than the new one"));
    else if (standing == "folder")
      QVERIFY(QDir().mkpath(path + "/inside"));
    QCOMPARE(writeSettingsFile(path, "{}"), written);
    if (written) {
      QCOMPARE(readSettingsFile(path), std::optional<QByteArray>("{}"));
      QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
    } else {
      QVERIFY(QFileInfo(path + "/inside").isDir());
    }
  }

  // A damaged file is put aside as settings.json.bad (replacing an older
  // one) before the new file is written.
  void setAsideReplacesTheOldAside()
  {
    const QString path = folderOf("aside/settings.json");
    QVERIFY(testenv::writeFile(path, "damaged"));
    QVERIFY(testenv::writeFile(path + ".bad", "older"));
    QVERIFY(setAsideSettingsFile(path, path + ".bad"));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(readSettingsFile(path + ".bad"), std::optional<QByteArray>("damaged"));
  }

  void conversionCacheUnderTheTemporaryFolder()
  {
    QCOMPARE(slashes(conversionCacheFolder()), slashes(QDir::tempPath()) + "/QUELT ZALB/cache");
    QCOMPARE(heifDecoderPath("C:/Program Files/QUELT ZALB"), QString("C:/Program Files/QUELT ZALB/heif/heif-dec.exe"));
    const QString folder = folderOf("cache-root/QUELT ZALB/cache");
    QVERIFY(ensureCacheFolder(folder));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(ensureCacheFolder(folder)); // an existing folder is no error
    QVERIFY(testenv::writeFile(folderOf("blocked/QUELT ZALB/cache"), "not a folder"));
    QVERIFY(!ensureCacheFolder(folderOf("blocked/QUELT ZALB/cache")));
  }

  // A copy run from a plain folder checks for updates; only a Store copy
  // (under WindowsApps) leaves that to the Store.
  void windowsCopiesCheckForUpdates()
  {
    QVERIFY(platformUsesUpdateCheck());
    QVERIFY(!isStoreInstall());
  }

  // 32,767 UTF-16 units in all, 255 in one name, whichever separator.
  void pathLengthLimits_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("tooLong");
    const QString name255(255, 'n');
    QTest::newRow("name of 255 units") << "C:\\p\\" + name255 << false;
    QTest::newRow("name of 256 units") << "C:\\p\\" + name255 + "n" << true;
    QTest::newRow("name of 256 units after '/'") << "C:/p/" + name255 + "n" + "/a.png" << true;
    QTest::newRow("first name of 256 units") << name255 + "n" << true;
    QTest::newRow("128 emoji: 256 units in 128 letters") << "C:\\" + QString("\U0001F600").repeated(128) << true;
    QTest::newRow("path of 32767 units") << "C:" + QString("\\dddd").repeated(6553) << false;
    QTest::newRow("path of 32768 units") << "C:" + QString("\\dddd").repeated(6553) + "d" << true;
    QTest::newRow("empty") << QString() << false;
  }
  void pathLengthLimits()
  {
    QFETCH(QString, path);
    QFETCH(bool, tooLong);
    QCOMPARE(pathTooLongToOpen(path), tooLong);
  }

  void pathsCompareByWindowsRules()
  {
    QCOMPARE(platformPathRules(), PathRules::Windows);
    QVERIFY(samePathLocation("C:\\Photos\\Été\\A.JPG", "c:/photos/été/a.jpg"));
    QVERIFY(!samePathLocation("C:\\Photos\\a.jpg", "C:\\Photos\\a.jpeg"));
  }
};

QZ_TEST_MAIN(TestPlatformWindows)
#include "tst_platform_windows.moc"
