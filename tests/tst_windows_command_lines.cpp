// The Windows command lines, checked character for character, and run
// against stand-in powershell / explorer / rundll32 programs that record the
// arguments they receive (the real programs do not exist here).

#include "support/isolated_test_main.h"

#include "services/shell/command_runner.h"
#include "services/shell/windows_command_lines.h"
#include "services/shell/windows_shell_operations.h"

#include <QFile>
#include <QFuture>

namespace {

// The script text up to and including the quote that opens the path. A test puts the escaped path
// between this and the suffix, so the escaped text must come without its own outer quotes.
const QString kRecyclePrefix = QStringLiteral(
    "Add-Type -AssemblyName Microsoft.VisualBasic; [Microsoft.VisualBasic.FileIO.FileSystem]::DeleteFile('");
// Starts with the quote that closes the path, then gives the remaining arguments of the DeleteFile
// call.
const QString kRecycleSuffix = QStringLiteral("', 'OnlyErrorDialogs', 'SendToRecycleBin')");
// The double quotes around user32.dll belong to the argument itself. They must reach the program
// as they stand, because exactCommands() compares the recorded argument with this very text.
const QString kWallpaperPrefix = QStringLiteral("Add-Type -TypeDefinition 'using System.Runtime.InteropServices; "
                                                "public class WP { [DllImport(")
                                 + QChar(u'"') + QStringLiteral("user32.dll") + QChar(u'"')
                                 + QStringLiteral(", CharSet=CharSet.Unicode)] public static extern int "
                                                  "SystemParametersInfo(int a, int b, string c, int d); }'; "
                                                  "[WP]::SystemParametersInfo(20, 0, '");
const QString kWallpaperSuffix = QStringLiteral("', 3)");

/// A stand-in program: writes its arguments, NUL-terminated, to
/// $QZ_RECORD_DIR/<name>.args, optionally deletes $QZ_DELETE_FILE, and exits
/// with $QZ_EXIT_CODE.
const char kStandIn[] = "#!/bin/sh\n"
                        "out=\"$QZ_RECORD_DIR/$(basename \"$0\").args\"\n"
                        ": > \"$out\"\n"
                        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out\"; done\n"
                        "if [ -n \"$QZ_DELETE_FILE\" ]; then rm -f \"$QZ_DELETE_FILE\"; fi\n"
                        "exit \"${QZ_EXIT_CODE:-0}\"\n";

using testenv::waitForFuture;

} // namespace

class TestWindowsCommandLines : public QObject
{
  Q_OBJECT

private:
  QString m_records;

  QStringList recorded(const QString &program)
  {
    QFile file(m_records + "/" + program + ".args");
    if (!file.open(QIODevice::ReadOnly))
      return {QStringLiteral("<%1 did not run>").arg(program)};
    QStringList arguments;
    // Every argument ends with NUL, so the bytes "a", NUL, NUL split into "a", "" and "", and the
    // loop keeps the first two. An empty argument therefore keeps its place in the list.
    const QList<QByteArray> parts = file.readAll().split('\0');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) // the last part follows the final NUL
      arguments.append(QString::fromUtf8(parts[i]));
    return arguments;
  }

  // A record left by an earlier row would make a program that did not run look as if it had. The
  // two variables would likewise carry one row's exit code or deletion into the next.
  void clearRecords()
  {
    for (const char *program : {"powershell", "explorer", "rundll32"})
      QFile::remove(m_records + "/" + program + ".args");
    qunsetenv("QZ_DELETE_FILE");
    qunsetenv("QZ_EXIT_CODE");
  }

private Q_SLOTS:
  void initTestCase()
  {
    const QString bin = testenv::root() + "/stand-ins";
    m_records = testenv::root() + "/records";
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(m_records));
    // The file name is all that ties a script to its role: the script takes its record's name from
    // its own base name, which recorded() then looks up.
    for (const char *program : {"powershell", "explorer", "rundll32"}) {
      const QString path = bin + "/" + program;
      QVERIFY(testenv::writeFile(path, kStandIn));
      // Without the execute permission the scripts could not be started by name.
      QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qputenv("PATH", QFile::encodeName(bin) + ":" + qgetenv("PATH"));
    qputenv("QZ_RECORD_DIR", QFile::encodeName(m_records));
  }

  void init() { clearRecords(); }

  void quoting_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << R"(C:\Photos\IMG_001.JPG)" << R"('C:\Photos\IMG_001.JPG')";
    QTest::newRow("apostrophe") << R"(C:\Photos\l'été.jpg)" << R"('C:\Photos\l''été.jpg')";
    // PowerShell accepts typographic single quotes as string delimiters too, so each must be
    // doubled just like the plain apostrophe, and with its own character.
    QTest::newRow("typographic apostrophe U+2019")
        << QString::fromUtf8("C:\\Users\\Zoé\\l\u2019hiver.png") << QString::fromUtf8("'C:\\Users\\Zoé\\l\u2019\u2019hiver.png'");
    QTest::newRow("all five single quotes")
        << QString::fromUtf8("a'b\u2018c\u2019d\u201Ae\u201Bf")
        << QString::fromUtf8("'a''b\u2018\u2018c\u2019\u2019d\u201A\u201Ae\u201B\u201Bf'");
    QTest::newRow("spaces") << R"(C:\My Pictures\summer day.png)" << R"('C:\My Pictures\summer day.png')";
    // Inside single quotes PowerShell expands nothing, so the dollar sign, backtick, semicolon and
    // double quotes must pass through unchanged.
    QTest::newRow("other characters untouched")
        << QString::fromUtf8("C:\\x\\\"$(calc)`;\u201C\u00E9\u4E2D.png")
        << QString::fromUtf8("'C:\\x\\\"$(calc)`;\u201C\u00E9\u4E2D.png'");
    QTest::newRow("empty") << QString() << QStringLiteral("''");
  }

  void quoting()
  {
    QFETCH(QString, path);
    QFETCH(QString, quoted);
    QCOMPARE(powershellQuoted(path), quoted);
  }

  void exactCommands_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("escaped"); // the path as it must appear inside the quotes

    const QString apostrophes = QString::fromUtf8("C:\\Users\\Zoé\\Images\\l'été d\u2019Émile.jpg");
    const QString apostrophesEscaped = QString::fromUtf8("C:\\Users\\Zoé\\Images\\l''été d\u2019\u2019Émile.jpg");
    const QString spaces = QStringLiteral(R"(D:\My Photos\new year 2024.png)");
    // Four kinds with two paths each give eight rows. The explorer and openwith rows carry the
    // escaped text as well, but exactCommands() does not use it for them.
    for (const char *kind : {"recycle", "wallpaper", "explorer", "openwith"}) {
      QTest::addRow("%s apostrophes", kind) << kind << apostrophes << apostrophesEscaped;
      QTest::addRow("%s spaces", kind) << kind << spaces << spaces;
    }
  }

  void exactCommands()
  {
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(QString, escaped);

    CommandLine built;
    CommandLine expected;
    if (kind == "recycle") {
      built = recycleBinCommand(path);
      expected = {"powershell", {"-NoProfile", "-Command", kRecyclePrefix + escaped + kRecycleSuffix}};
    } else if (kind == "wallpaper") {
      built = wallpaperCommand(path);
      expected = {"powershell", {"-NoProfile", "-Command", kWallpaperPrefix + escaped + kWallpaperSuffix}};
    } else if (kind == "explorer") {
      built = explorerSelectCommand(path);
      // No script reads this path, so it is passed as it is, without doubled apostrophes, and as
      // an argument separate from "/select,".
      expected = {"explorer", {"/select,", path}};
    } else {
      built = openWithCommand(path);
      expected = {"rundll32", {"shell32.dll,OpenAs_RunDLL", path}};
    }
    QCOMPARE(built.program, expected.program);
    QCOMPARE(built.arguments, expected.arguments);

    // The same arguments reach the program, unchanged, as separate arguments.
    const QFuture<int> run = runCommand(built);
    QVERIFY(waitForFuture(run));
    QCOMPARE(run.result(), 0);
    QCOMPARE(recorded(built.program), expected.arguments);
  }

  // A non-zero exit code is an ordinary result of the future. What it means is left to the caller,
  // as recycleBinOutcome() shows.
  void exitCodeIsReported()
  {
    qputenv("QZ_EXIT_CODE", "3");
    const QFuture<int> run = runCommand(explorerSelectCommand("x"));
    QVERIFY(waitForFuture(run));
    QCOMPARE(run.result(), 3);
  }

  // A program that cannot be started has no exit code to give, so the future ends with an
  // exception, which waitForFinished() throws again here.
  void missingProgramFailsTheFuture()
  {
    QFuture<int> run = runCommand({"qz-no-such-program", {"a"}});
    QVERIFY(waitForFuture(run));
    QVERIFY_THROWS_EXCEPTION(std::exception, run.waitForFinished());
  }

  // The Windows operation itself: true only for exit code 0 and the file gone.
  void recycleBinOutcome_data()
  {
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("deletes");
    QTest::addColumn<bool>("expected");
    QTest::newRow("deleted") << 0 << true << true;
    QTest::newRow("exit 0 but file still there") << 0 << false << false;
    QTest::newRow("deleted but exit 1") << 1 << true << false;
    QTest::newRow("exit 1, file there") << 1 << false << false;
  }

  void recycleBinOutcome()
  {
    QFETCH(int, exitCode);
    QFETCH(bool, deletes);
    QFETCH(bool, expected);
    const QString file = testenv::root() + QString::fromUtf8("/photos/l'été d\u2019hiver.jpg");
    QVERIFY(testenv::writeFile(file, "jpeg"));
    // Both variables must be set before the operation starts its process, because a child gets its
    // environment when it is started.
    qputenv("QZ_EXIT_CODE", QByteArray::number(exitCode));
    if (deletes)
      qputenv("QZ_DELETE_FILE", QFile::encodeName(file));

    WindowsShellOperations shell;
    const QFuture<bool> deleted = shell.sendToRecycleBin(file);
    QVERIFY(waitForFuture(deleted));
    QCOMPARE(deleted.result(), expected);
    // The outer quotes are already part of prefix and suffix, so they are cut off here: 'a''b'
    // with its quotes becomes a''b.
    QCOMPARE(recorded("powershell"),
             QStringList({"-NoProfile", "-Command", kRecyclePrefix + powershellQuoted(file).mid(1).chopped(1) + kRecycleSuffix}));
    // Two of the rows leave the file in place; it is removed so that the next row starts clean.
    QFile::remove(file);
  }

  void otherOperationsRunTheirPrograms_data()
  {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("program");
    QTest::newRow("wallpaper") << "wallpaper" << "powershell";
    QTest::newRow("explorer") << "explorer" << "explorer";
    QTest::newRow("open with") << "openWith" << "rundll32";
  }

  void otherOperationsRunTheirPrograms()
  {
    QFETCH(QString, operation);
    QFETCH(QString, program);
    const QString file = QString::fromUtf8("C:\\Mes images\\l'aube d\u2019été.png");
    WindowsShellOperations shell;
    // One future type serves all three operations. Turning the wallpaper's bool future into a void
    // one drops its value, which is why that operation is run a second time below to read it.
    QFuture<void> done;
    CommandLine expected;
    if (operation == "wallpaper") {
      done = shell.setWallpaper(file);
      expected = wallpaperCommand(file);
    } else if (operation == "explorer") {
      done = shell.showInExplorer(file);
      expected = explorerSelectCommand(file);
    } else {
      done = shell.openWith(file);
      expected = openWithCommand(file);
    }
    QVERIFY(waitForFuture(done));
    QCOMPARE(recorded(program), expected.arguments);
    if (operation == "wallpaper") {
      const QFuture<bool> set = shell.setWallpaper(file);
      QVERIFY(waitForFuture(set));
      QCOMPARE(set.result(), true); // the stand-in PowerShell ended with 0
    }
  }

  void operationFailsWhenProgramIsMissing()
  {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(testenv::root() + "/empty-bin"));
    WindowsShellOperations shell;
    QFuture<void> done = shell.showInExplorer("C:\\a.png");
    QFuture<bool> deleted = shell.sendToRecycleBin("C:\\a.png");
    QFuture<bool> wallpaper = shell.setWallpaper("C:\\a.png");
    QVERIFY(waitForFuture(done));
    QVERIFY(waitForFuture(deleted));
    QVERIFY(waitForFuture(wallpaper));
    qputenv("PATH", path);
    QCOMPARE(wallpaper.result(), false); // told as a failure, never thrown
    QVERIFY_THROWS_EXCEPTION(std::exception, done.waitForFinished());
    QVERIFY_THROWS_EXCEPTION(std::exception, deleted.waitForFinished());
  }
};

QZ_TEST_MAIN(TestWindowsCommandLines)
#include "tst_windows_command_lines.moc"
