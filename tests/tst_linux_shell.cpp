// The Linux shell operations against real parts: the freedesktop trash under
// the private XDG_DATA_HOME, stand-in desktop tools on PATH that record their
// arguments, and a private D-Bus session bus on which this test plays the
// file manager and the desktop portal.

#include "support/isolated_test_main.h"

#include "services/shell/shell_operations.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>

namespace {

/// Appends "<program>\0<arg>\0...\n" to $QZ_RECORD_DIR/calls.log; as
/// xfconf-query with "-l", lists three properties of two monitors.
const char kStandIn[] =
    "#!/bin/sh\n"
    "{ printf '%s\\0' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '\\n'; }"
    " >> \"$QZ_RECORD_DIR/calls.log\"\n"
    "if [ \"$(basename \"$0\")\" = xfconf-query ] && [ \"$3\" = -l ]; then\n"
    "  printf '%s\\n' /backdrop/screen0/monitor0/workspace0/last-image"
    " /backdrop/screen0/monitor0/workspace0/image-style /backdrop/screen0/monitorHDMI-1/workspace1/last-image\n"
    "fi\n"
    "exit 0\n";

using testenv::waitForFuture;

} // namespace

class FakeFileManager : public QObject
{
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
  QStringList shown;
public Q_SLOTS:
  void ShowItems(const QStringList &uris, const QString &startupId)
  {
    Q_UNUSED(startupId);
    shown = uris;
  }
};

class FakePortal : public QObject
{
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
  QString openedFile; // what the descriptor refers to
  QVariant ask;
public Q_SLOTS:
  QDBusObjectPath OpenFile(const QString &parentWindow, const QDBusUnixFileDescriptor &fd, const QVariantMap &options)
  {
    Q_UNUSED(parentWindow);
    openedFile = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd.fileDescriptor()));
    ask = options.value("ask");
    return QDBusObjectPath("/org/freedesktop/portal/desktop/request/1_1/t1");
  }
};

class UrlRecorder : public QObject
{
  Q_OBJECT
public:
  QList<QUrl> opened;
public Q_SLOTS:
  void open(const QUrl &url) { opened.append(url); }
};

class TestLinuxShell : public QObject
{
  Q_OBJECT

private:
  QString m_records;
  QProcess m_bus;
  UrlRecorder m_urls;

  QList<QStringList> recordedCalls()
  {
    QFile file(m_records + "/calls.log");
    if (!file.open(QIODevice::ReadOnly))
      return {};
    QList<QStringList> calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
      if (line.isEmpty())
        continue;
      QStringList call;
      const QList<QByteArray> parts = line.split('\0');
      for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        call.append(QString::fromUtf8(parts[i]));
      calls.append(call);
    }
    return calls;
  }

  bool startPrivateBus()
  {
    const QString config = testenv::root() + "/bus.conf";
    const QString socket = testenv::root() + "/runtime/test-bus";
    testenv::writeFile(config, QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>\n"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n").arg(socket).toUtf8());
    m_bus.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address"});
    if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
      return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
    return QDBusConnection::sessionBus().isConnected();
  }

private Q_SLOTS:
  void initTestCase()
  {
    const QString bin = testenv::root() + "/stand-ins";
    m_records = testenv::root() + "/records";
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(m_records));
    for (const char *program : {"gsettings", "plasma-apply-wallpaperimage", "xfconf-query"}) {
      QVERIFY(testenv::writeFile(bin + "/" + program, kStandIn));
      QVERIFY(QFile::setPermissions(bin + "/" + program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qputenv("PATH", QFile::encodeName(bin) + ":" + qgetenv("PATH"));
    qputenv("QZ_RECORD_DIR", QFile::encodeName(m_records));
    QDesktopServices::setUrlHandler("file", &m_urls, "open");
  }

  void cleanupTestCase()
  {
    QDesktopServices::unsetUrlHandler("file");
    if (m_bus.state() != QProcess::NotRunning) {
      m_bus.terminate();
      m_bus.waitForFinished(5000);
    }
  }

  void init()
  {
    QFile::remove(m_records + "/calls.log");
    m_urls.opened.clear();
  }

  void trashReceivesTheFile_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "plain.png";
    QTest::newRow("apostrophe") << QString::fromUtf8("l'été.png");
    QTest::newRow("typographic apostrophe") << QString::fromUtf8("l\u2019hiver d\u2019Émile.jpg");
    QTest::newRow("spaces") << "summer day 2024.gif";
  }

  void trashReceivesTheFile()
  {
    QFETCH(QString, name);
    const QString file = testenv::root() + "/home/Pictures/" + name;
    QVERIFY(testenv::writeFile(file, "pixels of " + name.toUtf8()));
    QFuture<bool> trashed = systemShell().sendToRecycleBin(file);
    QVERIFY(waitForFuture(trashed));
    QVERIFY(trashed.result());
    QVERIFY(!QFileInfo::exists(file));
    QFile inTrash(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/" + name);
    QVERIFY2(inTrash.open(QIODevice::ReadOnly), qPrintable(inTrash.fileName()));
    QCOMPARE(inTrash.readAll(), "pixels of " + name.toUtf8());
    QVERIFY(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/info/" + name + ".trashinfo"));
  }

  void trashOfMissingFileFails()
  {
    QFuture<bool> trashed = systemShell().sendToRecycleBin(testenv::root() + "/home/Pictures/missing.png");
    QVERIFY(waitForFuture(trashed));
    QCOMPARE(trashed.result(), false);
  }

  void wallpaper_data()
  {
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QList<QStringList>>("calls");

    const QString path = testenv::root() + QString::fromUtf8("/home/Pictures/l'été d\u2019hiver.jpg");
    const QString uri = "'file://" + testenv::root() + "/home/Pictures/l%27%C3%A9t%C3%A9%20d%E2%80%99hiver.jpg'";
    const QString mateValue = "'" + testenv::root() + QString::fromUtf8("/home/Pictures/l\\'été d\u2019hiver.jpg'");
    const QList<QStringList> gnome = {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
                                      {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}};
    QTest::newRow("GNOME") << "GNOME" << gnome;
    QTest::newRow("Ubuntu") << "ubuntu:GNOME" << gnome;
    QTest::newRow("Cinnamon") << "X-Cinnamon"
                              << QList<QStringList>{{"gsettings", "set", "org.cinnamon.desktop.background",
                                                     "picture-uri", uri}};
    QTest::newRow("MATE") << "MATE"
                          << QList<QStringList>{{"gsettings", "set", "org.mate.background", "picture-filename",
                                                 mateValue}};
    QTest::newRow("Plasma") << "KDE" << QList<QStringList>{{"plasma-apply-wallpaperimage", path}};
    QTest::newRow("Xfce") << "XFCE"
                          << QList<QStringList>{
                                 {"xfconf-query", "-c", "xfce4-desktop", "-l"},
                                 {"xfconf-query", "-c", "xfce4-desktop", "-p",
                                  "/backdrop/screen0/monitor0/workspace0/last-image", "-s", path},
                                 {"xfconf-query", "-c", "xfce4-desktop", "-p",
                                  "/backdrop/screen0/monitorHDMI-1/workspace1/last-image", "-s", path}};
    QTest::newRow("unknown desktop") << "sway" << QList<QStringList>{};
    QTest::newRow("no desktop") << "" << QList<QStringList>{};
  }

  void wallpaper()
  {
    QFETCH(QString, desktop);
    QFETCH(QList<QStringList>, calls);
    QVERIFY2(!testenv::root().contains(QRegularExpression("[^A-Za-z0-9/_.-]")), "test root needs no encoding");
    const QString path = testenv::root() + QString::fromUtf8("/home/Pictures/l'été d\u2019hiver.jpg");
    QVERIFY(testenv::writeImage(path, 8, 8));
    qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
    QFuture<void> done = systemShell().setWallpaper(path);
    QVERIFY(waitForFuture(done));
    qunsetenv("XDG_CURRENT_DESKTOP");
    QCOMPARE(recordedCalls(), calls);
  }

  void fileManagerAndPortal()
  {
    if (!startPrivateBus())
      QSKIP("no private D-Bus session bus could be started");
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeFileManager fileManager;
    FakePortal portal;
    QVERIFY(bus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService("org.freedesktop.FileManager1"));
    QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));

    const QString file = testenv::root() + QString::fromUtf8("/home/Pictures/d\u2019Émile l'été.png");
    QVERIFY(testenv::writeImage(file, 4, 4));

    QFuture<void> shown = systemShell().showInExplorer(file);
    QVERIFY(waitForFuture(shown));
    QCOMPARE(fileManager.shown, QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    QCOMPARE(QUrl(fileManager.shown.value(0)).toLocalFile(), file);

    QFuture<void> chooser = systemShell().openWith(file);
    QVERIFY(waitForFuture(chooser));
    QCOMPARE(portal.openedFile, file);
    QCOMPARE(portal.ask, QVariant(true));
    QVERIFY(m_urls.opened.isEmpty()); // nothing fell back to the default application

    // Without a file manager or a portal on the bus: the folder, then the
    // file, go to the default application.
    QVERIFY(bus.unregisterService("org.freedesktop.FileManager1"));
    QVERIFY(bus.unregisterService("org.freedesktop.portal.Desktop"));
    shown = systemShell().showInExplorer(file);
    QVERIFY(waitForFuture(shown));
    chooser = systemShell().openWith(file);
    QVERIFY(waitForFuture(chooser));
    QCOMPARE(m_urls.opened,
             QList<QUrl>({QUrl::fromLocalFile(QFileInfo(file).absolutePath()), QUrl::fromLocalFile(file)}));
  }
};

QZ_TEST_MAIN(TestLinuxShell)
#include "tst_linux_shell.moc"
