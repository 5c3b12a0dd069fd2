// The Linux shell operations against real parts: the freedesktop trash under
// the private XDG_DATA_HOME, stand-in desktop tools on PATH that record their
// arguments, and a private D-Bus session bus on which this test plays the
// file manager and the desktop portal.

#include "support/isolated_test_main.h"

#include "core/async.h"
#include "services/shell/desktop_applications.h"
#include "services/shell/shell_operations.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>

namespace {

/// Appends "<program>\0<arg>\0...\n" to $QZ_RECORD_DIR/calls.log; fails
/// (exit 1) when its command line holds $QZ_FAIL_WHEN; as xfconf-query with
/// "-l", lists three properties of two monitors (none with $QZ_NO_BACKDROP).
const char kStandIn[] =
    "#!/bin/sh\n"
    "{ printf '%s\\0' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '\\n'; }"
    " >> \"$QZ_RECORD_DIR/calls.log\"\n"
    "if [ -n \"$QZ_FAIL_WHEN\" ] && printf '%s ' \"$(basename \"$0\")\" \"$@\" | grep -qF -- \"$QZ_FAIL_WHEN\"; then\n"
    "  exit 1\n"
    "fi\n"
    "if [ \"$(basename \"$0\")\" = xfconf-query ] && [ \"$3\" = -l ] && [ -z \"$QZ_NO_BACKDROP\" ]; then\n"
    "  printf '%s\\n' /backdrop/screen0/monitor0/workspace0/last-image"
    " /backdrop/screen0/monitor0/workspace0/image-style /backdrop/screen0/monitorHDMI-1/workspace1/last-image\n"
    "fi\n"
    "exit 0\n";

using testenv::waitForFuture;

} // namespace

// QtDBus exports the slots under the interface named in Q_CLASSINFO. Without it the interface name
// would be derived from the class name, and a call addressed to org.freedesktop.FileManager1 would
// find no method here.
class FakeFileManager : public QObject
{
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
  // Replaced on every call, so it holds the latest request; it stays empty while nobody has
  // called.
  QStringList shown;
public Q_SLOTS:
  void ShowItems(const QStringList &uris, const QString &startupId)
  {
    // The parameter has to stay although it is unused: D-Bus matches a call by its argument types,
    // here a string list followed by a string.
    Q_UNUSED(startupId);
    shown = uris;
  }
};

// Answers OpenFile at once and sends no Response signal for the request path it returns, so
// openWith() has to finish on the method reply alone for the test to pass.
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
    // The descriptor object closes its own copy when it is destroyed, so the link under /proc has
    // to be read during the call. Its target is the absolute path of the open file, which the test
    // compares with the path it passed to openWith().
    openedFile = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd.fileDescriptor()));
    // A missing option gives an invalid QVariant, which does not equal the QVariant(true) the test
    // expects.
    ask = options.value("ask");
    return QDBusObjectPath("/org/freedesktop/portal/desktop/request/1_1/t1");
  }
};

// Takes the place of the default application for file URLs: once installed with setUrlHandler,
// QDesktopServices::openUrl() calls open() here instead of starting a program.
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

  // Turns calls.log back into one string list per program start, in the order of the starts, with
  // the program name first. The NUL after each argument keeps spaces, quotes and empty arguments
  // apart; a newline ends the record, so an argument holding one would be split.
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
      // Every argument is followed by a NUL, so the split yields one empty part too many.
      // "viewer-b\0--open\0" gives "viewer-b", "--open" and "", and the loop stops before that
      // last one.
      for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        call.append(QString::fromUtf8(parts[i]));
      calls.append(call);
    }
    return calls;
  }

  // Returns false when the daemon cannot be started or reached, which the caller turns into a
  // skipped test. It has to run before the first use of sessionBus() in this process, because Qt
  // opens that connection once and then keeps sharing it.
  bool startPrivateBus()
  {
    const QString config = testenv::root() + "/bus.conf";
    const QString socket = testenv::root() + "/runtime/test-bus";
    // The daemon refuses what no policy rule allows. Without own="*" the test could not take the
    // names of the file manager and the portal, and without the send rule no call would reach
    // them.
    testenv::writeFile(config, QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>\n"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n").arg(socket).toUtf8());
    // With --nofork the daemon remains the child that m_bus controls, so cleanupTestCase() can end
    // it. --print-address writes the address to standard output, which also tells that the socket
    // is ready.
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
    // The same script serves as each tool, since it looks at its own file name to know which one
    // it is. It needs the execute permission to be started from PATH.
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
    // The bus runs only if fileManagerAndPortal() was reached and the daemon could start.
    if (m_bus.state() != QProcess::NotRunning) {
      m_bus.terminate();
      m_bus.waitForFinished(5000);
    }
  }

  // Qt Test calls this before each test function and again before each data row, so recorded calls
  // and opened URLs belong to one row.
  void init()
  {
    QFile::remove(m_records + "/calls.log");
    m_urls.opened.clear();
  }

  void trashReceivesTheFile_data()
  {
    // The rows share one trash folder, so their names must differ: a name already taken there
    // would be changed, and the test looks for the file under its own name.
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
    // Wait first and ask for the result afterwards: result() blocks the thread, event loop
    // included, until there is one.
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
    QTest::addColumn<QString>("failWhen"); // a stand-in whose command line holds this exits 1
    QTest::addColumn<QString>("missing");  // a stand-in taken off PATH
    QTest::addColumn<QList<QStringList>>("calls");
    QTest::addColumn<bool>("worked");

    // One name with an apostrophe, an accented letter, a space and a typographic apostrophe, so
    // every desktop row also tests quoting and encoding.
    const QString path = testenv::root() + QString::fromUtf8("/home/Pictures/l'été d\u2019hiver.jpg");
    // gsettings reads its value as GVariant text, hence the single quotes within the argument. The
    // apostrophe of the name becomes %27, é becomes %C3%A9, the space %20 and ’ becomes %E2%80%99,
    // so nothing inside can end the quoted string early.
    const QString uri = "'file://" + testenv::root() + "/home/Pictures/l%27%C3%A9t%C3%A9%20d%E2%80%99hiver.jpg'";
    // MATE's key takes a plain path and not a URI. The apostrophe is therefore escaped as \'
    // within the quoted text, and the other characters stay as they are.
    const QString mateValue = "'" + testenv::root() + QString::fromUtf8("/home/Pictures/l\\'été d\u2019hiver.jpg'");
    const QStringList gnomeLight = {"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri};
    const QStringList gnomeDark = {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri};
    const QList<QStringList> gnome = {gnomeLight, gnomeDark};
    const QStringList xfceList = {"xfconf-query", "-c", "xfce4-desktop", "-l"};
    const QList<QStringList> xfce = {xfceList,
                                     {"xfconf-query", "-c", "xfce4-desktop", "-p",
                                      "/backdrop/screen0/monitor0/workspace0/last-image", "-s", path},
                                     {"xfconf-query", "-c", "xfce4-desktop", "-p",
                                      "/backdrop/screen0/monitorHDMI-1/workspace1/last-image", "-s", path}};
    const QList<QStringList> plasma = {{"plasma-apply-wallpaperimage", path}};
    QTest::newRow("GNOME") << "GNOME" << "" << "" << gnome << true;
    QTest::newRow("Ubuntu") << "ubuntu:GNOME" << "" << "" << gnome << true;
    QTest::newRow("GNOME refuses") << "GNOME" << "picture-uri '" << "" << QList<QStringList>{gnomeLight} << false;
    // Here the second call fails and the result is still true: the dark key is optional.
    QTest::newRow("GNOME before 42 (no dark key)") << "GNOME" << "picture-uri-dark" << "" << gnome << true;
    QTest::newRow("no gsettings") << "GNOME" << "" << "gsettings" << QList<QStringList>{} << false;
    QTest::newRow("Cinnamon") << "X-Cinnamon" << "" << ""
                              << QList<QStringList>{{"gsettings", "set", "org.cinnamon.desktop.background",
                                                     "picture-uri", uri}}
                              << true;
    QTest::newRow("MATE") << "MATE" << "" << ""
                          << QList<QStringList>{{"gsettings", "set", "org.mate.background", "picture-filename",
                                                 mateValue}}
                          << true;
    QTest::newRow("Plasma") << "KDE" << "" << "" << plasma << true;
    QTest::newRow("Plasma refuses") << "KDE" << "plasma" << "" << plasma << false;
    QTest::newRow("no Plasma tool") << "KDE" << "" << "plasma-apply-wallpaperimage" << QList<QStringList>{} << false;
    QTest::newRow("Xfce") << "XFCE" << "" << "" << xfce << true;
    QTest::newRow("Xfce cannot list") << "XFCE" << " -l " << "" << QList<QStringList>{xfceList} << false;
    // The first monitor is set and the second refuses. Both calls are made, and one refusal is
    // enough to make the whole result false.
    QTest::newRow("Xfce refuses a monitor") << "XFCE" << "monitorHDMI-1" << "" << xfce << false;
    // "no backdrop" is a marker for wallpaper(), which sets QZ_NO_BACKDROP instead of
    // QZ_FAIL_WHEN. The listing then succeeds but is empty, and that must count as a failure.
    QTest::newRow("Xfce without backdrop") << "XFCE" << "no backdrop" << "" << QList<QStringList>{xfceList} << false;
    // For this desktop and the ones below, false is expected without any tool being started.
    QTest::newRow("Sway") << "sway" << "" << "" << QList<QStringList>{} << false;
    QTest::newRow("i3") << "i3" << "" << "" << QList<QStringList>{} << false;
    QTest::newRow("LXQt") << "LXQt" << "" << "" << QList<QStringList>{} << false;
    QTest::newRow("no desktop") << "" << "" << "" << QList<QStringList>{} << false;
  }

  void wallpaper()
  {
    QFETCH(QString, desktop);
    QFETCH(QString, failWhen);
    QFETCH(QString, missing);
    QFETCH(QList<QStringList>, calls);
    QFETCH(bool, worked);
    // The expected URI contains the root as it is, so the root may hold only characters that
    // percent-encoding leaves alone.
    QVERIFY2(!testenv::root().contains(QRegularExpression("[^A-Za-z0-9/_.-]")), "test root needs no encoding");
    const QString path = testenv::root() + QString::fromUtf8("/home/Pictures/l'été d\u2019hiver.jpg");
    QVERIFY(testenv::writeImage(path, 8, 8));
    // Without a stand-in the real program must not be found either: only
    // the stand-ins are on PATH then.
    const QByteArray savedPath = qgetenv("PATH");
    const QString standIn = testenv::root() + "/stand-ins/" + missing;
    if (!missing.isEmpty()) {
      QVERIFY(QFile::rename(standIn, standIn + ".away"));
      qputenv("PATH", QFile::encodeName(testenv::root() + "/stand-ins"));
    }
    qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
    if (failWhen == "no backdrop")
      qputenv("QZ_NO_BACKDROP", "1");
    else
      qputenv("QZ_FAIL_WHEN", failWhen.toUtf8());
    QFuture<bool> done = systemShell().setWallpaper(path);
    // The outcome is kept and checked later. A failing QVERIFY returns from the function at once,
    // and the changed PATH and variables would then leak into the following rows.
    const bool finished = waitForFuture(done);
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("QZ_FAIL_WHEN");
    qunsetenv("QZ_NO_BACKDROP");
    qputenv("PATH", savedPath);
    if (!missing.isEmpty())
      QVERIFY(QFile::rename(standIn + ".away", standIn));
    QVERIFY(finished);
    // Compares order and arguments as well as the number of calls, so a superfluous call fails the
    // row even when the result is right.
    QCOMPARE(recordedCalls(), calls);
    QCOMPARE(done.result(), worked);
  }

  void fileManagerAndPortal()
  {
    if (!startPrivateBus())
      QSKIP("no private D-Bus session bus could be started");
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeFileManager fileManager;
    FakePortal portal;
    // The objects are registered before the names, so whoever sees a name on the bus also finds
    // the object behind it.
    QVERIFY(bus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService("org.freedesktop.FileManager1"));
    QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));

    const QString file = testenv::root() + QString::fromUtf8("/home/Pictures/d\u2019Émile l'été.png");
    QVERIFY(testenv::writeImage(file, 4, 4));

    QFuture<void> shown = systemShell().showInExplorer(file);
    QVERIFY(waitForFuture(shown));
    // The whole list is compared: one file must give one fully encoded URI. The next check decodes
    // it again to show that it leads back to the same path.
    QCOMPARE(fileManager.shown, QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    QCOMPARE(QUrl(fileManager.shown.value(0)).toLocalFile(), file);

    QFuture<void> chooser = systemShell().openWith(file);
    QVERIFY(waitForFuture(chooser));
    QCOMPARE(portal.openedFile, file);
    QCOMPARE(portal.ask, QVariant(true));
    QVERIFY(m_urls.opened.isEmpty()); // nothing fell back to the default application

    // Without a file manager or a portal on the bus: the folder goes to the
    // default application; the file does not (it may be this viewer again),
    // and with no application registered for it nothing opens.
    QVERIFY(bus.unregisterService("org.freedesktop.FileManager1"));
    QVERIFY(bus.unregisterService("org.freedesktop.portal.Desktop"));
    shown = systemShell().showInExplorer(file);
    QVERIFY(waitForFuture(shown));
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    // This folder is not created, so no desktop entry is found in it. The variable is put back
    // before the comparisons, which may leave the function.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(testenv::root() + "/no-applications"));
    chooser = systemShell().openWith(file);
    QVERIFY(waitForFuture(chooser));
    qputenv("XDG_DATA_DIRS", dataDirs);
    // Exactly one URL, the folder from showInExplorer(); a second one would mean that openWith()
    // had opened the file itself.
    QCOMPARE(m_urls.opened, QList<QUrl>({QUrl::fromLocalFile(QFileInfo(file).absolutePath())}));
    QCOMPARE(recordedCalls(), QList<QStringList>{});
  }

  void openWithWithoutPortalOffersTheApplications()
  {
    // No portal: either no session bus at all or one where nobody owns it.
    const QString data = testenv::root() + "/open-with/share";
    const QString config = testenv::root() + "/open-with/config";
    const QString apps = data + "/applications/";
    const QString self = QCoreApplication::applicationFilePath();
    // The expected candidates lack this entry although its Exec line starts viewer-b, so leaving
    // this program out cannot rest on the Exec line alone.
    QVERIFY(testenv::writeFile(apps + "fr.quelt.zalb.desktop",
                               "[Desktop Entry]\nType=Application\nName=QUELT ZALB\nExec=viewer-b %F\n"
                               "MimeType=image/png;\n"));
    // This entry starts the running test executable, so offering it would mean opening the file
    // with the same program again.
    QVERIFY(testenv::writeFile(apps + "this-test.desktop", "[Desktop Entry]\nType=Application\nName=Me\nExec=" +
                                                               QFile::encodeName(self) + " %f\nMimeType=image/png;\n"));
    QVERIFY(testenv::writeFile(apps + "viewer-b.desktop",
                               "[Desktop Entry]\nType=Application\nName=Viewer B\nExec=viewer-b --open %f\n"
                               "MimeType=image/png;image/jpeg;\n"));
    QVERIFY(testenv::writeFile(apps + "viewer-c.desktop",
                               "[Desktop Entry]\nType=Application\nName=Viewer C\nExec=\"viewer-c\" %U\n"
                               "MimeType=image/png;\n"));
    // Makes viewer-c the preferred application, which is why it leads the candidates and is taken
    // when no chooser is installed.
    QVERIFY(testenv::writeFile(config + "/mimeapps.list", "[Default Applications]\nimage/png=viewer-c.desktop\n"));
    for (const char *program : {"viewer-b", "viewer-c"}) {
      const QString standIn = testenv::root() + "/stand-ins/" + program;
      QVERIFY(testenv::writeFile(standIn, kStandIn));
      QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The percent sign tests the expansion of Exec: %f must hand over the path unchanged, while %U
    // gives a URI in which the sign becomes %25.
    const QString file = testenv::root() + QString::fromUtf8("/home/Pictures/été 50%.png");
    QVERIFY(testenv::writeImage(file, 4, 4));
    // Only these entries, and the system's MIME database (a link to it).
    QVERIFY(QFile::link("/usr/share/mime", data + "/mime") || QFileInfo(data + "/mime").isSymLink());
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config));

    // The chooser is asked with the candidates, this program left out, and
    // the one chosen opens the file.
    QStringList offered;
    // The lambda refers to the local list offered, so it must be replaced before this function
    // ends; the next setApplicationChooser() call does that.
    setApplicationChooser([&offered](const QString &, const QList<DesktopApplication> &candidates) {
      for (const DesktopApplication &application : candidates)
        offered << application.id;
      // Picks the second candidate, so the test can tell the user's choice from the preferred
      // application. value() gives an empty entry instead of failing if the list is too short.
      return readyFuture(std::optional<DesktopApplication>(candidates.value(1)));
    });
    QFuture<void> done = systemShell().openWith(file);
    QVERIFY(waitForFuture(done));
    QCOMPARE(offered, (QStringList{"viewer-c.desktop", "viewer-b.desktop"}));
    // The future may finish before the started program has written its record, so the comparison
    // is repeated until it holds or times out.
    QTRY_COMPARE(recordedCalls(), (QList<QStringList>{{"viewer-b", "--open", file}}));

    // Cancelled: nothing opens.
    QFile::remove(m_records + "/calls.log");
    setApplicationChooser([](const QString &, const QList<DesktopApplication> &) {
      return readyFuture(std::optional<DesktopApplication>());
    });
    done = systemShell().openWith(file);
    QVERIFY(waitForFuture(done));
    // There is no event to wait for when nothing should happen; the pause gives a program started
    // by mistake time to leave its record.
    QTest::qWait(300);
    QCOMPARE(recordedCalls(), QList<QStringList>{});

    // No chooser installed: the preferred application other than this one.
    setApplicationChooser({});
    done = systemShell().openWith(file);
    QVERIFY(waitForFuture(done));
    // viewer-c has %U in its Exec line and so receives a URI, where viewer-b with %f received the
    // path.
    QTRY_COMPARE(recordedCalls(), (QList<QStringList>{{"viewer-c", QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)}}));
    QVERIFY(m_urls.opened.isEmpty());
    qunsetenv("XDG_DATA_DIRS");
    qunsetenv("XDG_CONFIG_DIRS");
  }
};

QZ_TEST_MAIN(TestLinuxShell)
#include "tst_linux_shell.moc"
