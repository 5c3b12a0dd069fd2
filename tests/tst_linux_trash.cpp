// The freedesktop.org trash on real files in the test's private folders: a
// home trash made from nothing, the .trashinfo written with an escaped path
// and the local time, names that collide, trashes that cannot be used (they
// must fail at once and leave the file), and the trashes of another file
// system, with links and folders planted there by someone else. That other
// file system is a folder of this one: the home trash is given another
// device number, which is all that tells the two apart.

#include "support/isolated_test_main.h"

#include "services/shell/freedesktop_trash.h"
#include "services/shell/shell_operations.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testenv::waitForFuture;

// Serves as both user and group id for things that belong to somebody else. Setting it with chown
// needs privileges, and the cases doing so check that chown succeeded.
constexpr uid_t kOtherUser = 65534;

// The system calls below take bytes, so paths built as QString go through here.
QByteArray bytes(const QString &path) { return QFile::encodeName(path); }

// Uses system calls so that names which are not valid UTF-8 reach the file system byte for byte.
// The parent folder must exist, an existing file is emptied first, and a short write counts as
// failure.
bool writeRaw(const QByteArray &path, const QByteArray &content)
{
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
  ::close(fd);
  return written;
}

QByteArray readRaw(const QByteArray &path)
{
  QFile file(QFile::decodeName(path));
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  // The file is opened from the raw bytes, and QFile merely takes over the descriptor and closes
  // it. The marker text returned on failure keeps a missing file from comparing equal to an empty
  // one.
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return "<unreadable>";
  return file.readAll();
}

bool existsRaw(const QByteArray &path)
{
  struct stat st = {};
  // lstat does not follow links, so a dangling link counts as existing. That matters where a test
  // asks whether a link was moved away.
  return ::lstat(path.constData(), &st) == 0;
}

int modeOf(const QByteArray &path)
{
  struct stat st = {};
  // The mask drops the file type and keeps the permissions with the setuid, setgid and sticky
  // bits. A missing path gives -1, which equals no mode; a link is reported with its own mode and
  // not that of its target.
  return ::lstat(path.constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

/// The key=value lines of a .trashinfo after its header.
QHash<QByteArray, QByteArray> trashInfo(const QByteArray &path)
{
  const QList<QByteArray> lines = readRaw(path).split('\n');
  QHash<QByteArray, QByteArray> values;
  // Without the exact header the result is empty, so a malformed file shows up as a missing Path
  // in the checks.
  if (lines.value(0) != "[Trash Info]")
    return values;
  for (const QByteArray &line : lines.mid(1))
    if (const qsizetype equals = line.indexOf('='); equals > 0)
      values.insert(line.left(equals), line.mid(equals + 1));
  return values;
}

/// Every .trashinfo anywhere under a folder.
QStringList trashInfosUnder(const QString &folder)
{
  QStringList found;
  // Hidden is needed to descend into folders such as .Trash-1000, and System to list FIFOs and
  // dangling links as well.
  QDirIterator it(folder, {"*.trashinfo"}, QDir::Files | QDir::System | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    found << it.next();
  return found;
}

QStringList entriesOf(const QString &folder)
{
  // Lists hidden entries, special files and dangling links too, so an empty result means that
  // nothing was left there. A folder that does not exist also gives an empty list.
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Cases that use TrashSystem::forThisUser() without changing XDG_DATA_HOME share one home trash,
// and what one case puts there stays for the next. A new case needs file names that no other uses,
// or it will meet a collision.
class TestLinuxTrash : public QObject
{
  Q_OBJECT

private:
  int m_case = 0;

  /// A fresh folder per case.
  QString freshFolder(const QString &what)
  {
    // The counter goes up with each folder and not with each test, so two folders made for the
    // same purpose still differ: case1-fresh, case2-cwd and so on.
    const QString folder = testenv::root() + QStringLiteral("/case%1-%2").arg(++m_case).arg(what);
    QDir().mkpath(folder);
    return folder;
  }

  /// This system with the home trash somewhere else and on "another device".
  static TrashSystem otherFileSystem(const QString &top)
  {
    TrashSystem system = TrashSystem::forThisUser();
    struct stat st = {};
    ::stat(bytes(top).constData(), &st);
    // Any number other than the file's real device will do: the difference makes moveToTrash()
    // pass over the home trash and use the top folder instead.
    system.homeDevice = st.st_dev + 1;
    // Gives the same top folder whatever path is asked about. The lambda holds its own copy of the
    // bytes, because the returned system outlives the argument.
    system.topFolderOf = [top = bytes(top)](const QByteArray &) { return top; };
    return system;
  }

private Q_SLOTS:
  void freshHomeTrashIsMade()
  {
    // A new account: nothing of $XDG_DATA_HOME exists yet.
    const QString dataHome = freshFolder("fresh") + "/new/share";
    const QString workFolder = freshFolder("cwd");
    const QString photos = freshFolder("photos");
    // Holds a newline and text that looks like escapes already. In Path the newline must become
    // %0A, the spaces %20, and each percent sign %25, so that "%41" is written as "%2541".
    const QByteArray name = "odd\nname %41 %20.png";
    const QByteArray file = bytes(photos) + '/' + name;
    QVERIFY(writeRaw(file, "pixels"));
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    const QString savedCwd = QDir::currentPath();
    qputenv("XDG_DATA_HOME", bytes(dataHome));
    // The process moves to an empty folder, so that folders created by a relative path by mistake
    // would appear there and be noticed at the end.
    QVERIFY(QDir::setCurrent(workFolder));

    QFuture<bool> trashed = systemShell().sendToRecycleBin(QFile::decodeName(file));
    const bool finished = waitForFuture(trashed, 10000);
    // Working folder and variable are restored before the first check, since a failing check
    // leaves the function at once.
    QDir::setCurrent(savedCwd);
    qputenv("XDG_DATA_HOME", savedDataHome);
    QVERIFY2(finished, "the trash did not answer");
    QVERIFY(trashed.result());

    const QByteArray trash = bytes(dataHome) + "/Trash";
    QVERIFY(!existsRaw(file));
    QCOMPARE(readRaw(trash + "/files/" + name), QByteArray("pixels"));
    // The empty string stands for the Trash folder itself. The mode must be exactly 0700 for all
    // three, with no access for group or others.
    for (const char *folder : {"", "/files", "/info"})
      QCOMPARE(modeOf(trash + folder), 0700);
    QCOMPARE(trashInfo(trash + "/info/" + name + ".trashinfo").value("Path"),
             trashInfoPath(bytes(photos)) + "/odd%0Aname%20%2541%20%2520.png");
    QCOMPARE(entriesOf(workFolder), QStringList{}); // no files/ nor info/ where the program runs
  }

  void trashInfoPathEscapes_data()
  {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QByteArray("/a/b-c_d.e~f.png") << QByteArray("/a/b-c_d.e~f.png");
    QTest::newRow("newline") << QByteArray("/a/x\ny") << QByteArray("/a/x%0Ay");
    // The percent sign itself has to be escaped. Left alone, "/%41" would be read back as "/A",
    // which is a different file.
    QTest::newRow("escape-like %41") << QByteArray("/%41") << QByteArray("/%2541");
    QTest::newRow("escape-like %20") << QByteArray("/a%20b") << QByteArray("/a%2520b");
    QTest::newRow("space") << QByteArray("/a b") << QByteArray("/a%20b");
    // The escaping works on bytes and not on characters, so a name that is not UTF-8 survives: the
    // byte E9 becomes %E9.
    QTest::newRow("latin-1 byte (not UTF-8)") << QByteArray("/\xe9t\xe9") << QByteArray("/%E9t%E9");
    QTest::newRow("UTF-8") << QByteArray("/caf\xc3\xa9") << QByteArray("/caf%C3%A9");
    QTest::newRow("reserved and marks")
        << QByteArray("/a'b(c)!*;?#[]=&+$,:@")
        << QByteArray("/a%27b%28c%29%21%2A%3B%3F%23%5B%5D%3D%26%2B%24%2C%3A%40");
    // Slashes separate folders and stay as they are. The path need not be absolute, as the trash
    // of another file system stores relative ones.
    QTest::newRow("slashes stay") << QByteArray("relative/x/y") << QByteArray("relative/x/y");
    QTest::newRow("control and DEL") << QByteArray("/\t\r\x7f") << QByteArray("/%09%0D%7F");
  }
  void trashInfoPathEscapes()
  {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, escaped);
    QCOMPARE(trashInfoPath(path), escaped);
    QCOMPARE(QByteArray::fromPercentEncoding(escaped), path); // what a restore reads back
  }

  void trashInfoNamesTheFileExactly_data()
  {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("newline") << QByteArray("two\nlines.png");
    QTest::newRow("percent") << QByteArray("%41%20.png");
    QTest::newRow("latin-1 name") << QByteArray("\xe9t\xe9.jpg");
    QTest::newRow("bytes FF FE") << QByteArray("\xff\xfe.gif");
    QTest::newRow("hidden file") << QByteArray(".hidden");
  }
  void trashInfoNamesTheFileExactly()
  {
    QFETCH(QByteArray, name);
    const QByteArray folder = bytes(freshFolder("names"));
    const QByteArray file = folder + '/' + name;
    QVERIFY(writeRaw(file, name));
    // In the POSIX form of TZ the sign is reversed: -14 lies ahead of UTC. At 12:00 UTC the local
    // clock reads 02:00 of the next day, so a date written in UTC by mistake is far off.
    qputenv("TZ", "XYZ-14"); // fourteen hours ahead of UTC, no time zone data needed
    // A UTC value moved by 14 hours, so its digits read like the local clock. Together with the
    // time taken after the call it brackets the expected date.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(14 * 3600);
    const std::optional<TrashedFile> trashed = moveToTrash(file, TrashSystem::forThisUser());
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(14 * 3600);
    qunsetenv("TZ");
    QVERIFY(trashed);
    QCOMPARE(trashed->name, name);
    QVERIFY(!existsRaw(file));
    QCOMPARE(readRaw(trashed->trashFolder + "/files/" + name), name);

    const QHash<QByteArray, QByteArray> info =
        trashInfo(trashed->trashFolder + "/info/" + name + ".trashinfo");
    QCOMPARE(QByteArray::fromPercentEncoding(info.value("Path")), file);
    // Exactly two keys are allowed, Path and DeletionDate. A newline written without escaping
    // would cut the path short and put its remainder on a line of its own.
    QVERIFY2(!info.value("Path").contains('\n') && info.size() == 2, info.value("Path").constData());
    const QByteArray date = info.value("DeletionDate");
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                 .match(QString::fromLatin1(date))
                 .hasMatch(),
             date.constData());
    QDateTime stamped = QDateTime::fromString(QString::fromLatin1(date), Qt::ISODate);
    // The date carries no zone and is parsed as local time. Changing the specification keeps the
    // digits and labels them UTC, so they can be compared with the two shifted times.
    stamped.setTimeSpec(Qt::UTC); // compared as written: the local wall clock of TZ
    // The written date has whole seconds while the clock readings have milliseconds: a reading of
    // 12:00:00.700 may be stamped 12:00:00. One second of margin on either side covers that.
    QVERIFY2(stamped >= before.addSecs(-1) && stamped <= after.addSecs(1), date.constData());
  }

  void collidingNamesGetTheirOwn()
  {
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    const QByteArray first = bytes(freshFolder("one")) + "/same.png";
    const QByteArray second = bytes(freshFolder("two")) + "/same.png";
    const QByteArray third = bytes(freshFolder("three")) + "/same.png";
    QVERIFY(writeRaw(first, "first"));
    QVERIFY(writeRaw(second, "second"));
    QVERIFY(writeRaw(third, "third"));
    // A stray entry in files/ without its .trashinfo, and a FIFO and a link
    // where the next .trashinfo names would go: none is opened or replaced.
    const QByteArray outside = bytes(freshFolder("outside")) + "/target";
    QVERIFY(writeRaw(outside, "untouched"));
    QVERIFY(QDir().mkpath(trash + "/files") && QDir().mkpath(trash + "/info"));
    // Blocks the number 2 through files/ alone, so a free name in info/ is not enough to choose
    // it.
    QVERIFY(writeRaw(bytes(trash) + "/files/same.2.png", "stray"));
    // Opening a FIFO for writing waits until there is a reader, so code that simply opened this
    // name would hang.
    QCOMPARE(::mkfifo(bytes(trash + "/info/same.3.png.trashinfo").constData(), 0600), 0);
    // Code that followed this link would write into the target outside the trash; the content of
    // that file is checked at the end.
    QCOMPARE(::symlink(outside.constData(), bytes(trash + "/info/same.4.png.trashinfo").constData()), 0);

    QStringList names;
    for (const QByteArray &file : {first, second, third}) {
      const std::optional<TrashedFile> trashed = moveToTrash(file, TrashSystem::forThisUser());
      QVERIFY(trashed);
      QVERIFY(!existsRaw(file));
      names << QString::fromUtf8(trashed->name);
      // Path must name the place the file came from, even when the name in the trash had to be
      // changed.
      QCOMPARE(QByteArray::fromPercentEncoding(
                   trashInfo(bytes(trash) + "/info/" + trashed->name + ".trashinfo").value("Path")),
               file);
    }
    // The first file finds its name free. For the second, same.png is taken, 2 is blocked in
    // files/, 3 and 4 in info/, so it gets 5. The third finds 5 taken as well and gets 6.
    QCOMPARE(names, (QStringList{"same.png", "same.5.png", "same.6.png"}));
    QCOMPARE(readRaw(bytes(trash) + "/files/same.2.png"), QByteArray("stray"));
    QCOMPARE(readRaw(bytes(trash) + "/files/" + bytes(names[1])), QByteArray("second"));
    QCOMPARE(readRaw(outside), QByteArray("untouched"));
  }

  void longNameIsShortenedWhole()
  {
    QByteArray stem;
    for (int i = 0; i < 123; ++i)
      stem += "\xc3\xa9"; // é: 246 bytes, with ".png" 250, too long for a .trashinfo name
    const QByteArray file = bytes(freshFolder("long")) + '/' + stem + ".png";
    QVERIFY(writeRaw(file, "long"));
    const std::optional<TrashedFile> trashed = moveToTrash(file, TrashSystem::forThisUser());
    QVERIFY(trashed);
    // The 10 bytes are those of ".trashinfo": 250 + 10 would be 260, beyond the limit of 255 for
    // one file name.
    QVERIFY(trashed->name.size() + 10 <= 255);
    QVERIFY(trashed->name.endsWith(".png"));
    // Decoding half a character gives a replacement character, which encodes to other bytes. The
    // round trip is therefore equal only when the cut falls between characters.
    QVERIFY(QString::fromUtf8(trashed->name).toUtf8() == trashed->name); // no character cut in two
    QCOMPARE(readRaw(trashed->trashFolder + "/files/" + trashed->name), QByteArray("long"));
    // Only the name inside the trash is shortened; Path keeps the full one, so the file can be
    // restored under it.
    QCOMPARE(QByteArray::fromPercentEncoding(
                 trashInfo(trashed->trashFolder + "/info/" + trashed->name + ".trashinfo").value("Path")),
             file);
  }

  void aLinkIsTrashedNotItsTarget()
  {
    const QString folder = freshFolder("link");
    const QByteArray target = bytes(folder) + "/target.png";
    const QByteArray link = bytes(folder) + "/link.png";
    QVERIFY(writeRaw(target, "target"));
    // The target is relative and 10 bytes long. The link text must arrive unchanged, although it
    // leads nowhere from within the trash.
    QCOMPARE(::symlink("target.png", link.constData()), 0);
    const std::optional<TrashedFile> trashed = moveToTrash(link, TrashSystem::forThisUser());
    QVERIFY(trashed);
    QVERIFY(!existsRaw(link));
    QCOMPARE(readRaw(target), QByteArray("target"));
    char linkText[64] = {};
    // readlink writes no terminating zero. The cleared buffer and the size reduced by one make
    // sure there is one for the comparison below.
    QCOMPARE(::readlink((trashed->trashFolder + "/files/" + trashed->name).constData(), linkText,
                        sizeof linkText - 1),
             ssize_t(10));
    QCOMPARE(QByteArray(linkText), QByteArray("target.png")); // the link itself, as it was
  }

  // The home trash broken in a way root cannot write through either: every
  // case must fail at once and leave the file where it was.
  void unusableHomeTrashFailsAtOnce_data()
  {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("breakage");
    QTest::newRow("info is a file") << "info"
                                    << "file";
    // Checks that the link is not used to create its missing target.
    QTest::newRow("info is a dangling link") << "info"
                                             << "dangling";
    QTest::newRow("info links to a folder") << "info"
                                            << "folder link";
    QTest::newRow("files is a file") << "files"
                                     << "file";
    QTest::newRow("files links to a folder") << "files"
                                             << "folder link";
    QTest::newRow("Trash is a file") << ""
                                     << "file";
  }
  // Breaks one part of an otherwise usable trash, then asks for three things: a quick refusal, the
  // file untouched, and nothing left behind either in the trash or behind the link.
  void unusableHomeTrashFailsAtOnce()
  {
    QFETCH(QString, part);
    QFETCH(QString, breakage);
    const QString dataHome = freshFolder("broken");
    const QString trash = dataHome + "/Trash";
    const QString elsewhere = freshFolder("elsewhere");
    const QString broken = part.isEmpty() ? trash : trash + "/" + part;
    QVERIFY(QDir().mkpath(QFileInfo(broken).absolutePath()));
    // The other subfolder is made properly, so the failure can come only from the broken part.
    if (!part.isEmpty())
      QVERIFY(QDir().mkpath(trash + (part == "info" ? "/files" : "/info")));
    if (breakage == "file")
      QVERIFY(testenv::writeFile(broken, "not a folder"));
    else if (breakage == "dangling")
      QCOMPARE(::symlink(bytes(dataHome + "/nowhere").constData(), bytes(broken).constData()), 0);
    else
      QCOMPARE(::symlink(bytes(elsewhere).constData(), bytes(broken).constData()), 0);
    const QString file = freshFolder("photo") + "/kept.png";
    QVERIFY(testenv::writeFile(file, "kept"));

    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", bytes(dataHome));
    QElapsedTimer clock;
    clock.start();
    QFuture<bool> trashed = systemShell().sendToRecycleBin(file);
    const bool finished = waitForFuture(trashed, 10000);
    qputenv("XDG_DATA_HOME", savedDataHome);
    QVERIFY2(finished, "the trash did not answer in 10 s");
    // Far below the 10 seconds of the wait: a trash that cannot be used must be given up, not
    // tried again with one name after another.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(trashed.result(), false);
    QCOMPARE(readRaw(bytes(file)), QByteArray("kept"));
    QCOMPARE(trashInfosUnder(dataHome), QStringList{});
    // Shows that nothing was written through a link that leads to a real folder.
    QCOMPARE(entriesOf(elsewhere), QStringList{});
  }

  void readOnlyInfoFailsAtOnceForAnOrdinaryUser()
  {
    // The reported case: info/ of mode 0500, for a user other than root
    // (root writes through modes). A child process becomes that user.
    const QString dataHome = freshFolder("readonly");
    const QString trash = dataHome + "/Trash";
    const QString file = freshFolder("theirs-photo") + "/kept.png";
    QVERIFY(QDir().mkpath(trash + "/files") && QDir().mkpath(trash + "/info"));
    QVERIFY(testenv::writeFile(file, "kept"));
    // The user must own the trash and the photo. Otherwise the move could be refused over
    // ownership, and the mode of info/ would not be tested.
    for (const QString &path :
         {dataHome, trash, trash + "/files", trash + "/info", QFileInfo(file).absolutePath(), file})
      QCOMPARE(::chown(bytes(path).constData(), kOtherUser, kOtherUser), 0);
    QCOMPARE(::chmod(bytes(trash + "/info").constData(), 0500), 0);
    QCOMPARE(::chmod(bytes(testenv::root()).constData(), 0711), 0); // let that user reach the folders

    // Filled in by hand, because forThisUser() would describe the process running the test and not
    // the user the child becomes.
    TrashSystem system;
    system.homeTrash = bytes(trash);
    system.uid = kOtherUser;
    system.topFolderOf = mountTopFolder;
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      // The group is changed first: once the user id has been given up, the process may no longer
      // change its group.
      if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
        ::_exit(3);
      ::_exit(moveToTrash(bytes(file), system) ? 1 : 0);
    }
    int status = -1;
    // Asks repeatedly without blocking, so that a child that hangs is noticed after 10 seconds. It
    // is then killed and waited for, which leaves no process behind.
    const bool ended = QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ::chmod(bytes(testenv::root()).constData(), 0700);
    QVERIFY2(ended, "the trash did not answer in 10 s");
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // 0: refused; 1: trashed; 3: could not become the user
    QCOMPARE(readRaw(bytes(file)), QByteArray("kept"));
    QCOMPARE(trashInfosUnder(dataHome), QStringList{});
  }

  // Another file system: what its top folder holds decides where the file
  // goes, or that it goes nowhere.
  void topFolderTrash_data()
  {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("expected"); // the trash folder under the top, empty when refused
    const QString uid = QString::number(::getuid());
    // The first choice is .Trash/<uid> inside a sticky .Trash folder. If that is not usable the
    // file goes to .Trash-<uid>, and if that one is unusable too the move is refused.
    QTest::newRow("nothing yet") << ""
                                 << ".Trash-" + uid;
    QTest::newRow("sticky .Trash") << "sticky"
                                   << ".Trash/" + uid;
    QTest::newRow("sticky .Trash with my folder") << "sticky+mine"
                                                  << ".Trash/" + uid;
    QTest::newRow(".Trash not sticky") << "not sticky"
                                       << ".Trash-" + uid;
    // The link leads to a folder that is itself sticky and open to all, so only a check that does
    // not follow the link can reject it.
    QTest::newRow(".Trash links to a sticky folder") << "link to sticky"
                                                     << ".Trash-" + uid;
    QTest::newRow(".Trash/uid links to their folder") << "sticky+link"
                                                      << ".Trash-" + uid;
    QTest::newRow(".Trash/uid is someone else's") << "sticky+theirs"
                                                  << ".Trash-" + uid;
    // There is nothing left to fall back on from here down: an existing .Trash-<uid> must be a
    // real folder, owned by this user, with mode 0700.
    QTest::newRow(".Trash-uid links to their folder") << "own link"
                                                      << "";
    QTest::newRow(".Trash-uid is someone else's") << "own theirs"
                                                  << "";
    QTest::newRow(".Trash-uid open to others") << "own 0755"
                                               << "";
    QTest::newRow(".Trash-uid is a file") << "own file"
                                          << "";
    QTest::newRow(".Trash-uid is a FIFO") << "own fifo"
                                          << "";
    QTest::newRow("my existing .Trash-uid") << "own 0700"
                                            << ".Trash-" + uid;
  }
  void topFolderTrash()
  {
    QFETCH(QString, planted);
    QFETCH(QString, expected);
    const QString top = freshFolder("mount");
    const QString theirs = top + "/theirs"; // another user's folder, where nothing may land
    QVERIFY(QDir().mkpath(theirs));
    // Sticky and writable by everyone, so permissions would not stop a move through a planted link
    // and the check for an empty folder means something.
    QCOMPARE(::chmod(bytes(theirs).constData(), 01777), 0);
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray shared = bytes(top) + "/.Trash";
    const QByteArray own = bytes(top) + "/.Trash-" + uid;
    // Covers the four rows that begin with "sticky". The mode is set with chmod because mkdir
    // applies the umask and may ignore the sticky bit.
    if (planted.startsWith("sticky")) {
      QCOMPARE(::mkdir(shared.constData(), 0700), 0);
      QCOMPARE(::chmod(shared.constData(), 01777), 0);
    }
    if (planted == "sticky+mine")
      QCOMPARE(::mkdir((shared + '/' + uid).constData(), 0700), 0);
    if (planted == "sticky+link")
      QCOMPARE(::symlink(bytes(theirs).constData(), (shared + '/' + uid).constData()), 0);
    if (planted == "sticky+theirs") {
      QCOMPARE(::mkdir((shared + '/' + uid).constData(), 0700), 0);
      QCOMPARE(::chown((shared + '/' + uid).constData(), kOtherUser, kOtherUser), 0);
    }
    if (planted == "not sticky") {
      QCOMPARE(::mkdir(shared.constData(), 0700), 0);
      QCOMPARE(::chmod(shared.constData(), 0777), 0);
    }
    if (planted == "link to sticky")
      QCOMPARE(::symlink(bytes(theirs).constData(), shared.constData()), 0);
    if (planted == "own link")
      QCOMPARE(::symlink(bytes(theirs).constData(), own.constData()), 0);
    if (planted == "own theirs") {
      QCOMPARE(::mkdir(own.constData(), 0700), 0);
      QCOMPARE(::chown(own.constData(), kOtherUser, kOtherUser), 0);
    }
    if (planted == "own 0755" || planted == "own 0700") {
      QCOMPARE(::mkdir(own.constData(), 0700), 0);
      QCOMPARE(::chmod(own.constData(), planted == "own 0755" ? 0755 : 0700), 0);
    }
    if (planted == "own file")
      QVERIFY(writeRaw(own, "a file"));
    // Opening this without care could block, so the row also tests that the type is checked
    // without waiting for a peer.
    if (planted == "own fifo")
      QCOMPARE(::mkfifo(own.constData(), 0600), 0);

    const QByteArray file = bytes(top) + "/photos/2024/a b.png";
    QVERIFY(testenv::writeFile(QFile::decodeName(file), "photo"));
    const std::optional<TrashedFile> trashed = moveToTrash(file, otherFileSystem(top));

    // Holds for every row, the refused ones included: nothing may land in the folder behind the
    // links.
    QCOMPARE(entriesOf(theirs), QStringList{});
    if (expected.isEmpty()) {
      QVERIFY(!trashed);
      QCOMPARE(readRaw(file), QByteArray("photo"));
      // A refusal must not leave a .trashinfo behind that describes a file which was not moved.
      QCOMPARE(trashInfosUnder(top), QStringList{});
      return;
    }
    QVERIFY(trashed);
    QCOMPARE(trashed->trashFolder, bytes(top + "/" + expected));
    QVERIFY(!existsRaw(file));
    QCOMPARE(readRaw(trashed->trashFolder + "/files/a b.png"), QByteArray("photo"));
    QCOMPARE(modeOf(trashed->trashFolder), 0700);
    // Relative to the top folder, so the file system can be mounted elsewhere.
    QCOMPARE(trashInfo(trashed->trashFolder + "/info/a b.png.trashinfo").value("Path"),
             QByteArray("photos/2024/a%20b.png"));
    // The home trash must not get an entry as well; the name is looked for there because other
    // cases have left theirs.
    QCOMPARE(trashInfosUnder(qEnvironmentVariable("XDG_DATA_HOME")).filter("a b.png"), QStringList{});
    // A .Trash without the sticky bit must be left alone, without even a user folder being made in
    // it.
    if (planted == "not sticky")
      QVERIFY(!existsRaw(shared + '/' + uid));
  }

  void topFolderMustHoldTheFile()
  {
    // The top folder named for the file's file system is checked, not trusted.
    const QString top = freshFolder("top");
    const QString other = freshFolder("not-the-top");
    const QByteArray file = bytes(top) + "/photo.png";
    QVERIFY(writeRaw(file, "photo"));
    // The top folder given here is not a parent of the file, so no relative path can be formed
    // from it. The move must be refused before any trash folder is created there.
    QVERIFY(!moveToTrash(file, otherFileSystem(other)));
    QCOMPARE(readRaw(file), QByteArray("photo"));
    QCOMPARE(entriesOf(other), QStringList{});
  }

  void missingFileFails()
  {
    const QString folder = freshFolder("missing");
    QVERIFY(!moveToTrash(bytes(folder) + "/gone.png", TrashSystem::forThisUser()));
    // Nor is a folder trashed, with or without its last slash.
    QVERIFY(QDir().mkpath(folder + "/album"));
    // Both spellings are tried because a final slash leaves an empty last name, a different input
    // from the plain folder name.
    QVERIFY(!moveToTrash(bytes(folder) + "/album/", TrashSystem::forThisUser()));
    QVERIFY(!moveToTrash(bytes(folder) + "/album", TrashSystem::forThisUser()));
    QVERIFY(QFileInfo(folder + "/album").isDir());
    QCOMPARE(trashInfosUnder(qEnvironmentVariable("XDG_DATA_HOME")).filter("gone"), QStringList{});
  }

  void mountTopFolderIsTheFileSystemsTop_data()
  {
    QTest::addColumn<QString>("folder");
    QTest::newRow("test folder") << testenv::root();
    QTest::newRow("root") << "/";
    // /proc/self is a link to the folder of the running process, so the canonical path is needed;
    // /proc is a file system of its own.
    QTest::newRow("proc") << QFileInfo("/proc/self/fd").canonicalFilePath();
  }
  void mountTopFolderIsTheFileSystemsTop()
  {
    QFETCH(QString, folder);
    const QByteArray canonicalFolder = bytes(QFileInfo(folder).canonicalFilePath());
    QVERIFY(!canonicalFolder.isEmpty());
    const QByteArray top = mountTopFolder(canonicalFolder);
    // The top must be the folder itself or lie above it. The slash is added so that "/mnt/a" is
    // not taken for a parent of "/mnt/ab"; for "/" it is already there.
    QVERIFY(top == canonicalFolder || canonicalFolder.startsWith(top == "/" ? top : top + '/'));
    struct stat folderStat = {}, topStat = {}, aboveStat = {};
    QCOMPARE(::stat(canonicalFolder.constData(), &folderStat), 0);
    QCOMPARE(::stat(top.constData(), &topStat), 0);
    QCOMPARE(topStat.st_dev, folderStat.st_dev);
    // The device must change one step above the top, otherwise the search stopped too early. The
    // root has nothing above it and is left out.
    if (top != "/") {
      QCOMPARE(::stat(QFileInfo(QFile::decodeName(top)).absolutePath().toUtf8().constData(), &aboveStat), 0);
      QVERIFY(aboveStat.st_dev != topStat.st_dev);
    }
  }
};

QZ_TEST_MAIN(TestLinuxTrash)
#include "tst_linux_trash.moc"
