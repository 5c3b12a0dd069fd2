// The Windows shell commands started for real: Qt turns the argument list
// into one command line and the started program splits it again by the C
// runtime's rules. Stand-in powershell.exe, explorer.exe and rundll32.exe
// (recording_stand_in.cpp, copied beside this test, where Windows looks
// first) record what they received; it must be the list the program built,
// character for character: PowerShell text with double quotes, French
// apostrophes, spaces, a folder's trailing backslash.

#include "support/isolated_test_main.h"

#include "services/shell/command_runner.h"
#include "services/shell/windows_command_lines.h"
#include "services/shell/windows_shell_operations.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

QString records() { return testenv::root() + "/records"; }

QStringList recorded(const QString &program)
{
  QFile file(records() + "/" + program + ".args");
  if (!file.open(QIODevice::ReadOnly))
    return {QStringLiteral("<%1 did not run>").arg(program)};
  QStringList arguments;
  const QList<QByteArray> parts = file.readAll().split('\0');
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) // the last part follows the final NUL
    arguments.append(QString::fromUtf8(parts[i]));
  return arguments;
}

} // namespace

class TestShellCommandsWindows : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void initTestCase()
  {
    QVERIFY(QDir().mkpath(records()));
    qputenv("QZ_RECORD_DIR", QDir::toNativeSeparators(records()).toUtf8());
    for (const char *program : {"powershell", "explorer", "rundll32"})
      QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/" + program + ".exe"), program);
  }

  void init()
  {
    for (const char *program : {"powershell", "explorer", "rundll32"})
      QFile::remove(records() + "/" + program + ".args");
    qunsetenv("QZ_DELETE_FILE");
    qunsetenv("QZ_EXIT_CODE");
  }

  void argumentsArriveUnchanged_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    const QStringList paths = {
        QString::fromUtf8("C:\\Users\\Zoé\\Images\\l'été d\u2019Émile.jpg"),
        QStringLiteral(R"(D:\My Photos\new year 2024.png)"),
        QStringLiteral(R"(D:\My Photos\)"),      // a folder: a trailing backslash before the closing quote
        QStringLiteral(R"(\\server\share\a.png)"), // a network path: two leading backslashes
        QString::fromUtf8("C:\\x\\$(calc)`;\u201C\u4E2D %TEMP% ^&.png"),
    };
    for (const char *kind : {"recycle", "wallpaper", "explorer", "openwith"})
      for (qsizetype i = 0; i < paths.size(); ++i)
        QTest::addRow("%s %d", kind, int(i)) << kind << paths[i];
  }
  void argumentsArriveUnchanged()
  {
    QFETCH(QString, kind);
    QFETCH(QString, path);
    const CommandLine command = kind == "recycle"     ? recycleBinCommand(path)
                                : kind == "wallpaper" ? wallpaperCommand(path)
                                : kind == "explorer"  ? explorerSelectCommand(path)
                                                      : openWithCommand(path);
    const QFuture<int> run = runCommand(command);
    QVERIFY(testenv::waitForFuture(run));
    QCOMPARE(run.result(), 0);
    QCOMPARE(recorded(command.program), command.arguments);
  }

  void exitCodeIsReported()
  {
    qputenv("QZ_EXIT_CODE", "3");
    const QFuture<int> run = runCommand(explorerSelectCommand("C:\\a.png"));
    QVERIFY(testenv::waitForFuture(run));
    QCOMPARE(run.result(), 3);
  }

  void missingProgramFailsTheFuture()
  {
    QFuture<int> run = runCommand({"qz-no-such-program", {"a"}});
    QVERIFY(testenv::waitForFuture(run));
    QVERIFY_THROWS_EXCEPTION(std::exception, run.waitForFinished());
  }

  // Sent to the Recycle Bin: true only for exit code 0 and the file gone.
  void recycleBinOutcome_data()
  {
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("deletes");
    QTest::addColumn<bool>("expected");
    QTest::newRow("deleted") << 0 << true << true;
    QTest::newRow("exit 0 but file still there") << 0 << false << false;
    QTest::newRow("deleted but exit 1") << 1 << true << false;
  }
  void recycleBinOutcome()
  {
    QFETCH(int, exitCode);
    QFETCH(bool, deletes);
    QFETCH(bool, expected);
    const QString file = QDir::toNativeSeparators(testenv::root() + QString::fromUtf8("/photos/l'été d\u2019hiver.jpg"));
    QVERIFY(testenv::writeFile(file, "jpeg"));
    qputenv("QZ_EXIT_CODE", QByteArray::number(exitCode));
    if (deletes) // wide: qputenv goes through the ANSI code page, which has no room for every letter
      _wputenv_s(L"QZ_DELETE_FILE", reinterpret_cast<const wchar_t *>(file.utf16()));
    WindowsShellOperations shell;
    const QFuture<bool> deleted = shell.sendToRecycleBin(file);
    QVERIFY(testenv::waitForFuture(deleted));
    QCOMPARE(deleted.result(), expected);
    QCOMPARE(recorded("powershell"), recycleBinCommand(file).arguments);
    QFile::remove(file);
  }
};

QZ_TEST_MAIN(TestShellCommandsWindows)
#include "tst_shell_commands_windows.moc"
