// The folder listing on Windows (folder_entries_windows.cpp under
// folderImages): what counts as an image file, the name and date orders,
// hidden and system files, and paths written with '\'. Runs under Wine; the
// Linux test (tst_folder_model) needs FIFOs, file modes and byte names.

#include "support/isolated_test_main.h"

#include "services/folders/folder_model.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

namespace {

// Raised before each use, so the first folder is listing1 and no row or test lists files left by
// an earlier one.
int g_folderCount = 0;

/// A fresh folder holding the described entries: "name" a file, "name/" a
/// folder, "name!hidden" / "name!system" / "name!readonly" a file with
/// that attribute.
QString makeFolder(const QStringList &entries)
{
  const QString folder = testenv::root() + QStringLiteral("/listing%1").arg(++g_folderCount);
  QDir().mkpath(folder);
  for (const QString &entry : entries) {
    // Without a '!' the split gives one part, the whole entry; "h.png!hidden" gives "h.png" and
    // "hidden".
    const QStringList parts = entry.split('!');
    const QString path = folder + "/" + parts[0];
    if (entry.endsWith('/')) {
      QDir().mkpath(path);
      continue;
    }
    testenv::writeFile(path, "x");
    if (parts.size() < 2)
      continue;
    // Any suffix other than "hidden" or "system" makes the file read-only, a misspelt one
    // included.
    const DWORD attribute = parts[1] == "hidden"   ? FILE_ATTRIBUTE_HIDDEN
                            : parts[1] == "system" ? FILE_ATTRIBUTE_SYSTEM
                                                   : FILE_ATTRIBUTE_READONLY;
    // Set after the content is written, since a read-only file can't be opened for writing. The
    // cast holds because wchar_t is 16 bits wide on Windows.
    SetFileAttributesW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), attribute);
  }
  return folder;
}

// Keeps the order of the names, so comparing against its result checks the listing's order as well
// as its content.
QStringList joined(const QString &folder, const QString &separator, const QStringList &names)
{
  QStringList paths;
  for (const QString &name : names)
    paths.append(folder + separator + name);
  return paths;
}

} // namespace

// Each test builds real entries on disk and compares what folderImages returns with full expected
// paths. Its second argument picks the order: false by name, true newest first. Qt Test runs a
// slot once for each row of the _data slot of the same name.
class TestFolderModelWindows : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void listing_data()
  {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("images only, folder contents not listed")
        << QStringList{"b.png", "A.png", "c.txt", "sub/", "sub/e.png", "d.heic"}
        << QStringList{"A.png", "b.png", "d.heic"};
    // Names compare character by character: after "img1", '.' sorts before '0', so img1.png
    // precedes img10.png, and '1' before '2' puts img10.png ahead of img2.png.
    QTest::newRow("no natural number order") << QStringList{"img2.png", "img10.png", "img1.png"}
                                             << QStringList{"img1.png", "img10.png", "img2.png"};
    QTest::newRow("accented letter above z")
        << QStringList{QString::fromUtf8("Émile.png"), "zoe.png", "Zack.png"}
        << QStringList{"Zack.png", "zoe.png", QString::fromUtf8("Émile.png")};
    // Comparing raw characters would put "B.JPG" first, as capitals have lower codes than small
    // letters.
    QTest::newRow("case ignored, original case kept")
        << QStringList{"B.JPG", "a.jpg", "c.Png", "d.JfIf"} << QStringList{"a.jpg", "B.JPG", "c.Png", "d.JfIf"};
    QTest::newRow("folder named like an image")
        << QStringList{"Holiday.jpg/", "Holiday.jpg/inside.png", "x.jpg"} << QStringList{"x.jpg"};
    // The first differing units decide: ' (0027) is below ’ (2019), and 中 (4E2D) is below the
    // emoji's leading surrogate (D83D).
    QTest::newRow("apostrophes, spaces, non-ASCII (UTF-16 order)")
        << QStringList{QString::fromUtf8("中文.webp"), "with space.gif", QString::fromUtf8("l\u2019hiver.jpg"),
                       "l'ete.png", QString::fromUtf8("\U0001F600.png")}
        << QStringList{"l'ete.png", QString::fromUtf8("l\u2019hiver.jpg"), "with space.gif",
                       QString::fromUtf8("中文.webp"), QString::fromUtf8("\U0001F600.png")};
    QTest::newRow("hidden, system and read-only files kept")
        << QStringList{"h.png!hidden", "s.png!system", "r.png!readonly", "n.png"}
        << QStringList{"h.png", "n.png", "r.png", "s.png"};
    QTest::newRow("bare extension dropped") << QStringList{".png", "shown.png"} << QStringList{"shown.png"};
    QTest::newRow("empty folder") << QStringList{} << QStringList{};
  }
  void listing()
  {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    const QString folder = makeFolder(entries);
    QCOMPARE(folderImages(folder, false), joined(folder, "/", expected));
    // Only the count is checked by date: files made in quick succession have no dependable time
    // order. byDateNewestFirst sets the times itself.
    QCOMPARE(folderImages(folder, true).size(), expected.size());
  }

  // The paths keep the separator the folder was given with, and one
  // trailing separator of either kind is not doubled.
  void separatorsKept_data()
  {
    QTest::addColumn<bool>("native");   // the folder written with '\'
    QTest::addColumn<QString>("trail"); // what ends the folder's path
    QTest::newRow("'/'") << false << "";
    QTest::newRow("'/' with trailing '/'") << false << "/";
    QTest::newRow("'\\'") << true << "";
    QTest::newRow("'\\' with trailing '\\'") << true << "\\";
  }
  void separatorsKept()
  {
    QFETCH(bool, native);
    QFETCH(QString, trail);
    const QString made = makeFolder({"b.png", "a.png"});
    const QString folder = native ? QDir::toNativeSeparators(made) : made;
    const QString separator = native ? "\\" : "/";
    // The expected paths are built without the trail, so a doubled or converted separator fails
    // the comparison.
    QCOMPARE(folderImages(folder + trail, false), joined(folder, separator, {"a.png", "b.png"}));
    // value(0) gives an empty string for an empty list, so the check fails instead of reading out
    // of range.
    QVERIFY(QFileInfo::exists(folderImages(folder + trail, false).value(0)));
  }

  void byDateNewestFirst()
  {
    const QString folder = makeFolder({"a.png", "b.png", "c.png", "d.txt", "e.png!readonly"});
    // Three days back, so that even the largest offset below, 9 hours, stays older than the
    // untouched e.png.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-3);
    // Hours added to base, so a larger number is newer: b.png (3), a.png (2), c.png (1). d.txt
    // would come second if it were taken for an image.
    const QList<std::pair<QString, int>> ages = {{"a.png", 2}, {"b.png", 3}, {"c.png", 1}, {"d.txt", 9}};
    for (const auto &[name, hours] : ages) {
      QFile file(folder + "/" + name);
      // ReadWrite keeps the content and gives the write access that setting a time needs; the
      // read-only e.png is therefore not in the list.
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(base.addSecs(hours * 3600), QFileDevice::FileModificationTime));
    }
    // e.png, just made, is the newest.
    QCOMPARE(folderImages(folder, true), joined(folder, "/", {"e.png", "b.png", "a.png", "c.png"}));
    // The same folder by name shows that the times have no effect on this order.
    QCOMPARE(folderImages(folder, false), joined(folder, "/", {"a.png", "b.png", "c.png", "e.png"}));
  }

  void notAFolder_data()
  {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << testenv::root() + "/no-such-folder";
    QTest::newRow("a file") << testenv::root() + "/plain-file.png";
    QTest::newRow("empty string") << QString();
    QTest::newRow("a missing drive") << "Q:\\photos";
  }
  void notAFolder()
  {
    QFETCH(QString, path);
    // Made before the listing, so that the "a file" row meets an existing file with an image
    // extension, not a missing path.
    testenv::writeFile(testenv::root() + "/plain-file.png", "x");
    QCOMPARE(folderImages(path, false), QStringList());
    QCOMPARE(folderImages(path, true), QStringList());
  }
};

QZ_TEST_MAIN(TestFolderModelWindows)
#include "tst_folder_model_windows.moc"
