// The applications registered for a type of file, read from real .desktop
// entries and mimeapps.list files in the test's private folders, and the
// command lines their Exec values give for a file.

#include "support/isolated_test_main.h"

#include "services/shell/desktop_applications.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include <sys/stat.h>

namespace {

/// An application entry; `program` is made an executable stand-in so the
/// entry counts as installed.
QByteArray entry(const QByteArray &name, const QByteArray &exec, const QByteArray &mimeTypes,
                 const QByteArray &extra = {})
{
  // `extra` lands in the main group and has to end with its own newline, because the action
  // group's header is appended straight after it. That second group repeats Name and Exec with
  // other values, so a reader that ignored group boundaries would report "Not this one" or run
  // `other`.
  return "# a comment\n[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
         "\nMimeType=" + mimeTypes + "\n" + extra + "[Desktop Action other]\nName=Not this one\nExec=other\n";
}

// Keeps the order of the list, so comparing ids checks the ranking as well as the membership.
QStringList ids(const QList<DesktopApplication> &applications)
{
  QStringList list;
  for (const DesktopApplication &application : applications)
    list << application.id;
  return list;
}

} // namespace

// initTestCase builds one tree of entries and lists, which the lookup tests read through
// folders(). A test that adds an entry must give it a MIME type of its own, as
// valueEscapesAreUndone does, or the exact lists expected elsewhere change.
class TestDesktopApplications : public QObject
{
  Q_OBJECT

private:
  // Goes to the front of PATH and holds the executables that the entries name.
  QString m_bin;
  QString m_home;   // $XDG_DATA_HOME
  QString m_system; // $XDG_DATA_DIRS
  QString m_config; // $XDG_CONFIG_HOME

  // The home folder stands before the system one, which is what lets the user's shotwell.desktop
  // win. "gnome" selects gnome-mimeapps.list, and "fr_FR" has to fall back to the plain `Name[fr]`
  // key.
  ApplicationFolders folders() const { return {{m_config}, {m_home, m_system}, {"gnome"}, "fr_FR"}; }

  // The execute permission is what matters: an entry whose program cannot be found as an
  // executable is dropped from the results.
  bool makeProgram(const QString &name)
  {
    const QString path = m_bin + "/" + name;
    return testenv::writeFile(path, "#!/bin/sh\nexit 0\n") &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

private Q_SLOTS:
  void initTestCase()
  {
    m_bin = testenv::root() + "/bin";
    m_home = testenv::root() + "/apps/home";
    m_system = testenv::root() + "/apps/system";
    m_config = testenv::root() + "/apps/config";
    // `not-installed` is deliberately absent here. The programs of the removed, hidden and not
    // shown entries do exist, so those entries can only be left out for the reason each one tests,
    // not for a missing program.
    for (const char *program :
         {"eog", "gimp", "shotwell", "sxiv", "feh", "removed-app", "hidden-app", "nodisplay-app"})
      QVERIFY(makeProgram(program));
    // Putting the folder first makes these programs win over real ones of the same name, while the
    // rest of PATH stays usable.
    qputenv("PATH", QFile::encodeName(m_bin) + ":" + qgetenv("PATH"));
    const QString system = m_system + "/applications/";
    // The only entry with a translated name: French lookups give "Visionneuse", others "Image
    // Viewer". It declares both image types, so it appears in both lists.
    QVERIFY(testenv::writeFile(
        system + "org.gnome.eog.desktop",
        entry("Image Viewer", "eog %U", "image/png;image/jpeg;", "Name[fr]=Visionneuse\n")));
    QVERIFY(testenv::writeFile(system + "gimp.desktop",
                               entry("GIMP", "gimp %U", "image/png;", "TryExec=gimp\n")));
    // Exec names a program that exists, so only the failing TryExec can exclude this entry.
    QVERIFY(testenv::writeFile(system + "tryexec.desktop",
                               entry("Not tried", "eog %U", "image/png;", "TryExec=not-installed\n")));
    // An entry in a subfolder takes the folder into its id, joined by a dash: kde/sxiv.desktop
    // becomes kde-sxiv.desktop, the form the lists use.
    QVERIFY(testenv::writeFile(system + "kde/sxiv.desktop", entry("sxiv", "sxiv %F", "image/png;")));
    // Declares JPEG only, so its place among the PNG applications comes purely from the added
    // association in the system's mimeapps.list.
    QVERIFY(testenv::writeFile(system + "feh.desktop", entry("feh", "feh %f", "image/jpeg;")));
    QVERIFY(testenv::writeFile(system + "shotwell.desktop",
                               entry("Shotwell (system)", "shotwell %U", "image/png;")));
    // Claims PNG itself and is also added by the system's list, so the user's removal has to
    // override both.
    QVERIFY(testenv::writeFile(system + "removed.desktop", entry("Removed", "removed-app %f", "image/png;")));
    QVERIFY(testenv::writeFile(system + "hidden.desktop",
                               entry("Hidden", "hidden-app %f", "image/png;", "Hidden=true\n")));
    QVERIFY(testenv::writeFile(system + "nodisplay.desktop",
                               entry("Helper", "nodisplay-app %f", "image/png;", "NoDisplay=true\n")));
    // The counterpart of tryexec.desktop: there is no TryExec here, and the program of Exec itself
    // is missing.
    QVERIFY(
        testenv::writeFile(system + "missing.desktop", entry("Missing", "not-installed %f", "image/png;")));
    QVERIFY(testenv::writeFile(system + "link.desktop",
                               "[Desktop Entry]\nType=Link\nName=Web\nURL=http://x\nMimeType=image/png;\n"));
    // Being in a data folder, this list ranks below those in the configuration folder, so its
    // default, gimp, comes after theirs.
    QVERIFY(testenv::writeFile(system + "mimeapps.list",
                               "[Default Applications]\nimage/png=gimp.desktop\n"
                               "[Added Associations]\nimage/png=feh.desktop;removed.desktop;\n"));
    // The user's own entry of the same id wins over the system's.
    QVERIFY(testenv::writeFile(m_home + "/applications/shotwell.desktop",
                               entry("Shotwell (mine)", "shotwell --mine %U", "image/png;")));
    // The second id has no entry file behind it and has to drop out without disturbing the first.
    QVERIFY(testenv::writeFile(m_config + "/gnome-mimeapps.list",
                               "[Default Applications]\nimage/png=kde-sxiv.desktop;not-installed.desktop\n"));
    QVERIFY(testenv::writeFile(m_config + "/mimeapps.list",
                               "[Removed Associations]\nimage/png=removed.desktop;\n"
                               "[Default Applications]\nimage/png=org.gnome.eog.desktop\n"));
    // FIFOs where an entry or a list would be are skipped, never waited on.
    QVERIFY(QDir().mkpath(m_system + "/applications"));
    // Opening a FIFO to read blocks until a writer comes, and none ever does here, so a lookup
    // that opened it would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(system + "fifo.desktop").constData(), 0600), 0);
    QVERIFY(QDir().mkpath(m_home + "/applications"));
    QCOMPARE(::mkfifo(QFile::encodeName(m_home + "/applications/gnome-mimeapps.list").constData(), 0600), 0);
  }

  // Traced for PNG: sxiv comes from the gnome list, eog from the user's general list, gimp from
  // the system's defaults, feh from the added associations, and shotwell only from its own
  // MimeType line.
  void applicationsInPreferredOrder()
  {
    const QList<DesktopApplication> found = applicationsForMimeType("image/png", folders());
    // Defaults (desktop-specific file first), added associations, then the
    // rest in folder order; removed, hidden, not shown, not installed and
    // non-application entries left out.
    QCOMPARE(ids(found), (QStringList{"kde-sxiv.desktop", "org.gnome.eog.desktop", "gimp.desktop",
                                      "feh.desktop", "shotwell.desktop"}));
    // value() gives an empty application when the index is out of range, so a list that is too
    // short fails the comparison instead of crashing.
    QCOMPARE(found.value(1).name, QString("Visionneuse"));
    QCOMPARE(found.value(4).exec, QString("shotwell --mine %U"));
    QCOMPARE(found.value(4).filePath, m_home + "/applications/shotwell.desktop");
  }

  // No list mentions JPEG, so both applications come from their MimeType lines alone, in folder
  // order.
  void otherTypeAndLanguage()
  {
    ApplicationFolders english = folders();
    // The locale carries an encoding suffix and no entry has an English name, so the untranslated
    // Name must be used.
    english.language = "en_GB.UTF-8";
    const QList<DesktopApplication> found = applicationsForMimeType("image/jpeg", english);
    QCOMPARE(ids(found), (QStringList{"feh.desktop", "org.gnome.eog.desktop"}));
    QCOMPARE(found.value(1).name, QString("Image Viewer"));
    QVERIFY(applicationsForMimeType("text/plain", folders()).isEmpty());
  }

  // The running program can be excluded in two ways: by entry id, or by the executable that the
  // entry's Exec leads to.
  void thisProgramIsLeftOut()
  {
    QCOMPARE(ids(applicationsForMimeType("image/jpeg", folders(), {"feh.desktop"})),
             QStringList{"org.gnome.eog.desktop"});
    // canonicalFilePath() resolves symbolic links and gives an empty string for a missing file, so
    // this relies on initTestCase having created eog.
    const QString eog = QFileInfo(m_bin + "/eog").canonicalFilePath();
    QCOMPARE(ids(applicationsForMimeType("image/jpeg", folders(), {}, eog)), QStringList{"feh.desktop"});
  }

  void launchCommands_data()
  {
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // The characters are chosen to break careless handling: an apostrophe, a space, a letter
    // outside ASCII, and a percent sign that must not be read as a field code. In the URL form é
    // becomes %C3%A9, the space %20 and the percent sign %25.
    const QString file = "/photos/l'été 100%.png";
    const QString url = "file:///photos/l'%C3%A9t%C3%A9%20100%25.png";
    QTest::newRow("%f") << "eog %f"
                        << "eog" << QStringList{file};
    QTest::newRow("%F") << "eog --new %F"
                        << "eog" << QStringList{"--new", file};
    QTest::newRow("%u") << "eog %u"
                        << "eog" << QStringList{url};
    QTest::newRow("%U") << "eog %U"
                        << "eog" << QStringList{url};
    QTest::newRow("no file code: appended") << "eog --fullscreen"
                                            << "eog" << QStringList{"--fullscreen", file};
    // %i grows into two arguments, --icon and the icon's name, while %c is replaced inside the
    // argument that holds it.
    QTest::newRow("icon, name, entry")
        << "eog %i --class=%c %k %f"
        << "eog" << QStringList{"--icon", "eog-icon", "--class=Eye", "/apps/eog.desktop", file};
    // %% gives one literal percent sign. The deprecated %d vanishes entirely and leaves no empty
    // argument behind.
    QTest::newRow("%% and deprecated codes") << "eog 100%% %d %f"
                                             << "eog" << QStringList{"100%", file};
    QTest::newRow("quoted program with space") << "\"/opt/my app/bin/view\" %f"
                                               << "/opt/my app/bin/view" << QStringList{file};
    QTest::newRow("escapes inside quotes") << "sh -c \"echo \\\"\\$1\\\" \\\\\" %f"
                                           << "sh" << QStringList{"-c", "echo \"$1\" \\", file};
    // The path is put in after the splitting, so its space does not break the argument in two.
    QTest::newRow("file with %f inside stays") << "eog --file=%f"
                                               << "eog" << QStringList{"--file=" + file};
  }
  void launchCommands()
  {
    QFETCH(QString, exec);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    // These values feed the codes: "Eye" for %c, "eog-icon" for %i and the last path for %k.
    const DesktopApplication application{"eog.desktop", "Eye", exec, "eog-icon", "/apps/eog.desktop"};
    const std::optional<CommandLine> command = launchCommand(application, "/photos/l'été 100%.png");
    // QVERIFY returns from the function on failure, so the optional is dereferenced below only
    // when it holds a command.
    QVERIFY(command);
    QCOMPARE(command->program, program);
    QCOMPARE(command->arguments, arguments);
  }

  // A quote that is never closed, or a value without any program, gives no command at all rather
  // than a guess.
  void unreadableExecIsRefused()
  {
    for (const QString &exec : {QString("\"eog %f"), QString(""), QString("   ")})
      QVERIFY2(!launchCommand({"x.desktop", "X", exec, {}, {}}, "/a.png"), qPrintable(exec));
  }

  void valueEscapesAreUndone()
  {
    // In the file: Exec="my\sviewer" %f, so the program is "my viewer".
    QVERIFY(makeProgram("my viewer"));
    // No other entry declares this type, so the result holds this entry alone.
    QVERIFY(testenv::writeFile(m_system + "/applications/spaced.desktop",
                               entry("Spaced", "\"my\\sviewer\" %f", "image/x-spaced;")));
    const QList<DesktopApplication> found = applicationsForMimeType("image/x-spaced", folders());
    QCOMPARE(ids(found), QStringList{"spaced.desktop"});
    QCOMPARE(launchCommand(found.value(0), "/a.png")->program, QString("my viewer"));
  }

  // The pictures of icons named by a full path are read with the list, off
  // the interface thread, so that the chooser shows them without touching
  // the disk. Only regular files holding a picture of an icon's size count.
  void iconPicturesOfRegularFilesOnly_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("expected"); // invalid: no picture
    // The source is 48 x 24, twice as wide as high, so the box limits the width and the height
    // becomes half of it.
    QTest::newRow("a PNG, scaled to fit the box") << "png" << QSize(kIconPictureSide, kIconPictureSide / 2);
    QTest::newRow("a FIFO: never opened") << "fifo" << QSize();
    QTest::newRow("a folder") << "folder" << QSize();
    QTest::newRow("a missing file") << "missing" << QSize();
    QTest::newRow("not a picture") << "text" << QSize();
    QTest::newRow("a picture too large for an icon") << "huge" << QSize();
    QTest::newRow("a theme's icon name") << "theme" << QSize();
  }
  void iconPicturesOfRegularFilesOnly()
  {
    QFETCH(QString, kind);
    QFETCH(QSize, expected);
    // One folder for each kind keeps a row from finding the file another row left.
    const QString folder = testenv::root() + "/icons-" + kind;
    QVERIFY(QDir().mkpath(folder));
    // The other kinds keep this .png name, so the extension says nothing about what is there. For
    // "missing", no branch below creates it.
    QString icon = folder + "/icon.png";
    if (kind == "png" || kind == "huge") {
      // 5000 x 8 is only 40,000 pixels, as many as 200 x 200, so it is the width and not the
      // amount of data that is too large.
      QImage picture(kind == "png" ? QSize(48, 24) : QSize(5000, 8), QImage::Format_ARGB32);
      picture.fill(Qt::red);
      QVERIFY(picture.save(icon));
    } else if (kind == "fifo") {
      QCOMPARE(mkfifo(QFile::encodeName(icon).constData(), 0600), 0);
    } else if (kind == "folder") {
      QVERIFY(QDir().mkpath(icon));
    } else if (kind == "text") {
      QVERIFY(testenv::writeFile(icon, "not a picture"));
    } else if (kind == "theme") {
      icon = "image-viewer";
    }
    // Not const: readIconPictures fills iconPicture in the list it is given.
    QList<DesktopApplication> applications{{"a.desktop", "A", "a %f", icon, folder + "/a.desktop"}};
    QElapsedTimer clock;
    clock.start();
    readIconPictures(applications);
    QVERIFY(clock.elapsed() < 2000); // a FIFO holds nothing
    QCOMPARE(applications.first().iconPicture.isNull(), !expected.isValid());
    if (expected.isValid()) {
      QCOMPARE(applications.first().iconPicture.size(), expected);
      // The colour shows that the picture's content was read, not just an image of the right size
      // made.
      QCOMPARE(applications.first().iconPicture.pixelColor(10, 10), QColor(Qt::red));
    }
  }
};

QZ_TEST_MAIN(TestDesktopApplications)
#include "tst_desktop_applications.moc"
