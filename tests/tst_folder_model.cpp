// The folder listing (filtering, links, order) and the image size through
// the image loader, on real files and Qt's real decoders.

#include "support/isolated_test_main.h"

#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "services/folders/folder_model.h"
#include "support/wic_stand_ins.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared by the whole run: makeFolder raises it before use, giving listing1, listing2 and so on,
// so no test sees entries left by another.
int g_folderCount = 0;

/// A fresh folder holding the described entries:
/// "name" a file, "name/" a folder, "name->target" a symbolic link,
/// "name|" a FIFO.
QString makeFolder(const QStringList &entries)
{
  const QString folder = testenv::root() + QStringLiteral("/listing%1").arg(++g_folderCount);
  QDir().mkpath(folder);
  for (const QString &entry : entries) {
    if (entry.contains("->")) {
      // For "link.png->real.png", parts[0] is the link to create and parts[1] the target stored in
      // it, which the system resolves from the link's own folder.
      const QStringList parts = entry.split("->");
      QFile::link(parts[1], folder + "/" + parts[0]); // relative target, may dangle
    } else if (entry.endsWith('|')) {
      ::mkfifo(QFile::encodeName(folder + "/" + entry.chopped(1)).constData(), 0600);
    } else if (entry.endsWith('/')) {
      QDir().mkpath(folder + "/" + entry);
    } else {
      testenv::writeFile(folder + "/" + entry, "x");
    }
  }
  return folder;
}

// Turns bare names into the full paths folderImages returns, keeping their order, since most
// comparisons are of ordered lists.
QStringList prefixed(const QString &folder, const QStringList &names)
{
  QStringList paths;
  for (const QString &name : names)
    paths.append(folder + "/" + name);
  return paths;
}

/// A JPEG of the given stored size carrying an EXIF APP1 segment with the
/// given orientation, inserted by hand after the JFIF header.
QByteArray jpegWithOrientation(int width, int height, quint16 orientation)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");

  // TIFF block, big-endian: header, one IFD with one SHORT entry (0x0112).
  QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
  // Lengths are passed explicitly throughout because the data holds zero bytes, at which a plain C
  // string would end.
  tiff += QByteArray("\x00\x01", 2);                         // one entry
  tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // tag, SHORT, count 1
  // The value sits at the left of a four-byte field, high byte first: orientation 6 becomes 00 06,
  // followed by the two padding bytes.
  tiff += char(orientation >> 8);
  tiff += char(orientation & 0xff);
  tiff += QByteArray("\x00\x00", 2);         // value padding
  tiff += QByteArray("\x00\x00\x00\x00", 4); // no next IFD
  const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
  // A JPEG segment's length counts its own two bytes but not the marker. Here the TIFF block is 26
  // bytes and the payload 32, so the length is 34, written as 00 22.
  const int length = int(payload.size()) + 2;
  QByteArray app1("\xFF\xE1", 2);
  app1 += char(length >> 8);
  app1 += char(length & 0xff);
  app1 += payload;

  qsizetype insertAt = 2;                                                  // after SOI
  // The two bytes after the marker hold the APP0 length, itself included. With the usual length of
  // 16 the new segment goes in at 4 + 16 = 20, the first byte after APP0. Without APP0 it goes
  // straight after the two SOI bytes.
  if (jpeg.size() > 6 && uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0) // after APP0 (JFIF)
    insertAt = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
  jpeg.insert(insertAt, app1);
  return jpeg;
}

using testenv::waitForFuture;

} // namespace

class TestFolderModel : public QObject
{
  Q_OBJECT

  // Converted formats go through a stand-in worker that copies its source.
  WicConverter m_converter{wicstandin::worker(testenv::root() + "/worker", testenv::root() + "/worker.log",
                                              wicstandin::Mode::Copy),
                           testenv::root() + "/conversions", testenv::root() + "/no-heif-dec"};
  // One loader serves every test in the class, so cached pictures and the decode count carry over.
  // Tests therefore compare counts with a value taken beforehand, and put back any setting they
  // change.
  ImageLoader m_loader;

  // Waits for the asynchronous size. An empty optional is a real answer, "no size", so a timeout
  // returns -2 x -2 instead: it matches no expected value and cannot pass for a file without a
  // size.
  std::optional<QSize> sizeOf(const QString &path)
  {
    const QFuture<std::optional<QSize>> size = imageSize(m_converter, m_loader, path);
    if (!waitForFuture(size))
      return QSize(-2, -2);
    return size.result();
  }

  // Waits for one decode at the given size. A timeout gives a default DecodedImage, whose empty
  // picture fails the size comparisons.
  DecodedImage decoded(const QString &path, DecodeSize size)
  {
    const QFuture<DecodedImage> future = m_loader.load(path, size, DecodePriority::Current);
    if (!waitForFuture(future))
      return {};
    return future.result();
  }

private Q_SLOTS:
  void listing_data()
  {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("images only, folder contents not listed")
        << QStringList{"b.png", "A.png", "c.txt", "sub/", "sub/e.png", "d.heic"}
        << QStringList{"A.png", "b.png", "d.heic"};
    // Names compare character by character: "img10" comes before "img2" because '1' is below '2'
    // at the fourth character.
    QTest::newRow("no natural number order") << QStringList{"img2.png", "img10.png", "img1.png"}
                                             << QStringList{"img1.png", "img10.png", "img2.png"};
    // The names first differ after "photo", where '.' (0x2E) is below '1' (0x31).
    QTest::newRow("full stop below digit one")
        << QStringList{"photo1.png", "photo.png"} << QStringList{"photo.png", "photo1.png"};
    // Order goes by code value, not by language rules: É is U+00C9 and é U+00E9, both above z at
    // U+007A.
    QTest::newRow("accented letter above z")
        << QStringList{QString::fromUtf8("Émile.png"), "zoe.png", "Zack.png"}
        << QStringList{"Zack.png", "zoe.png", QString::fromUtf8("Émile.png")};
    QTest::newRow("case ignored, original case kept")
        << QStringList{"B.JPG", "a.jpg", "c.Png"} << QStringList{"a.jpg", "B.JPG", "c.Png"};
    // A followed link is listed under its own name, not its target's, so the same picture can
    // appear twice.
    QTest::newRow("links followed; to folders and broken dropped")
        << QStringList{"real.png", "link.png->real.png", "sub/", "dirlink.png->sub", "broken.png->gone.png"}
        << QStringList{"link.png", "real.png"};
    QTest::newRow("folder named like an image")
        << QStringList{"Holiday.jpg/", "Holiday.jpg/inside.png", "x.jpg"} << QStringList{"x.jpg"};
    // After the shared "l", the plain apostrophe U+0027 comes before the curly one U+2019. Then
    // come 'w' and the Chinese characters, which start at U+4E2D here.
    QTest::newRow("apostrophes, spaces, non-ASCII (UTF-16 order)")
        << QStringList{QString::fromUtf8("中文.webp"), "with space.gif",
                       QString::fromUtf8("l\u2019hiver.jpg"), "l'ete.png"}
        << QStringList{"l'ete.png", QString::fromUtf8("l\u2019hiver.jpg"), "with space.gif",
                       QString::fromUtf8("中文.webp")};
    QTest::newRow("hidden files kept, bare extension dropped")
        << QStringList{".hidden.png", ".png", "shown.png"} << QStringList{".hidden.png", "shown.png"};
    // Opening a FIFO for reading normally blocks until a writer comes, so a listed one could stall
    // its reader. A link leading to one is dropped as well.
    QTest::newRow("special file named like an image dropped")
        << QStringList{"pipe.png|", "fifo-link.png->pipe.png", "real.png"} << QStringList{"real.png"};
    QTest::newRow("empty folder") << QStringList{} << QStringList{};
  }

  void listing()
  {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    const QString folder = makeFolder(entries);
    // The second argument picks the order: false sorts by name, true by modification time with the
    // newest first.
    QCOMPARE(folderImages(folder, false), prefixed(folder, expected));
  }

  // The separator the caller passed is reused, so the result holds one slash before the name, not
  // two.
  void trailingSeparatorIsNotDoubled()
  {
    const QString folder = makeFolder({"a.png"});
    QCOMPARE(folderImages(folder + "/", false), QStringList{folder + "/a.png"});
  }

  void byDateNewestFirst()
  {
    const QString folder = makeFolder({"a.png", "b.png", "c.png", "d.txt"});
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-3);
    // Hours after the base time, so a larger number is newer: b.png (3), a.png (2), c.png (1). The
    // text file is newest of all and would come first if date order skipped the filter.
    const QList<std::pair<QString, int>> ages = {{"a.png", 2}, {"b.png", 3}, {"c.png", 1}, {"d.txt", 9}};
    for (const auto &[name, hours] : ages) {
      QFile file(folder + "/" + name);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(base.addSecs(hours * 3600), QFileDevice::FileModificationTime));
    }
    QCOMPARE(folderImages(folder, true), prefixed(folder, {"b.png", "a.png", "c.png"}));
    // The same files listed by name must not be affected by the times just set.
    QCOMPARE(folderImages(folder, false), prefixed(folder, {"a.png", "b.png", "c.png"}));
  }

  // Equal times come out in name order, whatever order the folder lists
  // its entries in (created here in a scrambled order); names that differ
  // only by case come out the same way each time.
  void byDateTiesFollowTheNameOrder_data()
  {
    QTest::addColumn<int>("groups"); // distinct times, each shared by several files
    QTest::newRow("one time for all") << 1;
    QTest::newRow("three times") << 3;
  }
  // Each file gets a time by its index modulo the group count. The expected list is then built
  // from the name order, one time group after another, so the test checks that date order falls
  // back on exactly the order folderImages gives by name.
  void byDateTiesFollowTheNameOrder()
  {
    QFETCH(int, groups);
    QStringList names;
    // 17 and 30 share no factor, so i * 17 % 30 gives each number from 0 to 29 once, scrambled:
    // p00.png, P17.png, p04.png, P21.png. The alternating case checks that ties also ignore case.
    for (int i = 0; i < 30; ++i)
      names << QStringLiteral("%1%2.png").arg(QChar(i % 2 ? 'P' : 'p')).arg((i * 17) % 30, 2, 10, QChar('0'));
    names << "Same.png"
          << "same.png"
          << "SAME.png";
    const QString folder = makeFolder(names);
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-3).addMSecs(-123);
    // With three groups, indexes 0, 1, 2, 3 get minutes 0, 1, 2, 0. The three spellings of "same",
    // at indexes 30 to 32, then fall into different groups; with one group they tie.
    for (qsizetype i = 0; i < names.size(); ++i) {
      QFile file(folder + "/" + names[i]);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(base.addSecs((i % groups) * 60), QFileDevice::FileModificationTime));
    }
    const QStringList byName = folderImages(folder, false);
    QStringList expected;
    // The highest group number has the latest time. The inner loop walks the name order, which
    // settles the order inside a group; indexOf is case-sensitive, so the three spellings of
    // "same" find their own indexes.
    for (int group = groups - 1; group >= 0; --group) // newest time first
      for (const QString &path : byName)
        if (names.indexOf(QFileInfo(path).fileName()) % groups == group)
          expected << path;
    QCOMPARE(folderImages(folder, true), expected);
    QCOMPARE(folderImages(folder, false), byName);
    // Equal when case is ignored, these are settled by code value, where capitals come first: 'A'
    // puts SAME before Same, and 'S' puts both before same.
    QCOMPARE(byName.mid(byName.indexOf(folder + "/SAME.png"), 3),
             prefixed(folder, {"SAME.png", "Same.png", "same.png"}));
  }

  // Names that are not UTF-8 (Linux names are bytes) cannot be carried as
  // text: they are left out with one line in the log instead of showing as
  // broken pictures; a name that really holds U+FFFD stays.
  void namesThatAreNotUtf8AreLeftOut()
  {
    // The second name holds a properly encoded U+FFFD. Lossy decoding puts the same character in
    // place of bad bytes, so finding it in the text is not enough to reject a name.
    const QString folder = makeFolder({"b.png", QString::fromUtf8("x\xef\xbf\xbd.png")});
    const QByteArray root = QFile::encodeName(folder) + '/';
    // FF and FE cannot occur in UTF-8, while E9 and C3 need continuation bytes but are followed by
    // a full stop. The last name is a text file, which the count in the log must leave out.
    for (const QByteArray &raw : {QByteArray("\xff\xfe.png"), QByteArray("caf\xe9.jpg"),
                                  QByteArray("z\xc3.png"), QByteArray("notes\xe9.txt")}) {
      // The files are made with the system call because a QString path could not carry these
      // bytes.
      const int fd = ::open((root + raw).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      QVERIFY(fd >= 0);
      QCOMPARE(::write(fd, "x", 1), 1);
      ::close(fd);
    }
    // The message handler is a plain function pointer, so its lambda can capture nothing and needs
    // a static list to write to.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { logged << message; });
    const QStringList byName = folderImages(folder, false);
    const QStringList byDate = folderImages(folder, true);
    // The handler goes back before the checks, because a failed QCOMPARE returns at once and would
    // leave it installed for later tests.
    qInstallMessageHandler(previous);

    const QStringList expected = prefixed(folder, {"b.png", QString::fromUtf8("x\xef\xbf\xbd.png")});
    QCOMPARE(byName, expected);
    // The files were created moments apart with no times set, so only the set of paths is
    // compared, not their order.
    QCOMPARE(QSet<QString>(byDate.begin(), byDate.end()), QSet<QString>(expected.begin(), expected.end()));
    QCOMPARE(logged.size(), 2); // one line per listing
    for (const QString &line : logged) {
      QVERIFY2(line.contains("3 image name(s)") && line.contains("not valid UTF-8") && !line.contains('\n'),
               qPrintable(line));
      QVERIFY(line.contains(QFileInfo(folder).fileName()));
    }
  }

  void notAFolder_data()
  {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << testenv::root() + "/no-such-folder";
    QTest::newRow("a file") << testenv::root() + "/plain-file.png";
    QTest::newRow("empty string") << QString();
  }

  void notAFolder()
  {
    QFETCH(QString, path);
    testenv::writeFile(testenv::root() + "/plain-file.png", "x");
    QCOMPARE(folderImages(path, false), QStringList());
    QCOMPARE(folderImages(path, true), QStringList());
  }

  void unreadableFolderIsEmpty()
  {
    if (geteuid() == 0)
      QSKIP("running as root: permissions do not deny listing");
    const QString folder = makeFolder({"a.png"});
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions()));
    const QStringList listed = folderImages(folder, false);
    // Access is restored before the comparison, which returns at once on failure. A folder left
    // without permissions could not be emptied by its owner during cleanup.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(listed, QStringList());
  }

  // ---- image size and the shared decode ----

  void sizes_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("expected"); // invalid: none

    QByteArray png;
    {
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      QImage(37, 23, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    // Orientation 6 means a quarter turn for display, so 40 x 20 stored pixels are shown as 20 x
    // 40.
    const QByteArray portrait = jpegWithOrientation(40, 20, 6);
    QTest::newRow("png") << "plain.png" << png << QSize(37, 23);
    QTest::newRow("jpeg turned by EXIF orientation 6") << "portrait.jpg" << portrait << QSize(20, 40);
    QTest::newRow("jpeg orientation 1") << "upright.jpg" << jpegWithOrientation(40, 20, 1) << QSize(40, 20);
    // The content decides how the file is read, not its extension, and the turn still applies.
    QTest::newRow("jpeg data under a webp name") << "rotated-jpeg.webp" << portrait << QSize(20, 40);
    QTest::newRow("corrupt jpeg") << "corrupt.jpg" << QByteArray("\xFF\xD8\xFF\xE0garbage-not-a-jpeg")
                                  << QSize();
    QTest::newRow("text under an image name") << "notes.png" << QByteArray("hello") << QSize();
    QTest::newRow("empty file") << "empty.gif" << QByteArray() << QSize();
  }

  void sizes()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, expected);
    const QString path = testenv::root() + "/sizes/" + name;
    QVERIFY(testenv::writeFile(path, bytes));
    const std::optional<QSize> size = sizeOf(path);
    // A default QSize is -1 x -1 and so invalid; in the table it stands for "no size". The result
    // must then be an empty optional, not an optional holding an invalid size.
    if (expected.isValid())
      QCOMPARE(size, std::optional<QSize>(expected));
    else
      QCOMPARE(size, std::optional<QSize>());
  }

  void missingFileHasNoSize()
  {
    QCOMPARE(sizeOf(testenv::root() + "/nowhere/missing.png"), std::optional<QSize>());
  }

  void unconvertibleFileHasNoSize()
  {
    const QString path = testenv::root() + "/sizes/broken.heic";
    QVERIFY(testenv::writeFile(path, "not a heif file"));
    QCOMPARE(sizeOf(path), std::optional<QSize>());
  }

  // A converted format is measured on the PNG the conversion left.
  void convertedFileMeasuredOnItsPng()
  {
    const QString path = testenv::root() + "/sizes/scan.tif";
    QVERIFY(testenv::writeImage(testenv::root() + "/sizes/scan-source.png", 33, 17));
    // QFile::copy refuses to overwrite, so this relies on scan.tif not being there yet.
    QVERIFY(
        QFile::copy(testenv::root() + "/sizes/scan-source.png", path)); // PNG bytes: the stand-in copies them
    QCOMPARE(sizeOf(path), std::optional<QSize>(QSize(33, 17)));
  }

  void sizeAndDisplayShareOneDecode()
  {
    ImageLoader &cache = m_loader;
    const QString path = testenv::root() + "/shared/photo.jpg";
    QVERIFY(testenv::writeFile(path, jpegWithOrientation(64, 48, 6)));

    // Pictures are first decoded fitted to the screen; the size measured is
    // still the whole picture's.
    cache.setDisplayBox(QSize(24, 24));
    const int before = cache.decodeCount();
    // Two simultaneous requests share one decode...
    const QFuture<std::optional<QSize>> first = imageSize(m_converter, m_loader, path);
    // Asked for before the first request is waited on, so it can join that decode.
    const QFuture<std::optional<QSize>> second = imageSize(m_converter, m_loader, path);
    QVERIFY(waitForFuture(first));
    QVERIFY(waitForFuture(second));
    // The stored 64 x 48 picture is turned to 48 x 64, and that full size is reported although the
    // decoded pixels are smaller.
    QCOMPARE(first.result(), std::optional<QSize>(QSize(48, 64)));
    QCOMPARE(second.result(), first.result());
    QCOMPARE(cache.decodeCount(), before + 1);

    // ...and the display that follows is a cache hit, the same pixels.
    const QFuture<DecodedImage> shown = cache.load(path, cache.displaySize(), DecodePriority::Current);
    // Checked without waiting: a future that is already finished shows the picture came from the
    // cache.
    QVERIFY(shown.isFinished());
    // Fitting 48 x 64 into the 24 x 24 box scales by 24 / 64 = 0.375, giving 18 x 24.
    QCOMPARE(shown.result().image.size(), QSize(18, 24));
    QCOMPARE(sizeOf(path), std::optional<QSize>(QSize(48, 64)));
    QCOMPARE(cache.decodeCount(), before + 1);

    // After a rewrite the viewer clears the loader: the disk is read again.
    cache.clear();
    QCOMPARE(sizeOf(path), std::optional<QSize>(QSize(48, 64)));
    QCOMPARE(cache.decodeCount(), before + 2);
    // The loader is shared, so the small box must not stay set for later tests.
    cache.setDisplayBox({});
  }

  void changedFileIsDecodedAgain()
  {
    const QString path = testenv::root() + "/changed/pic.png";
    QVERIFY(testenv::writeImage(path, 30, 10));
    QCOMPARE(sizeOf(path), std::optional<QSize>(QSize(30, 10)));
    const QDateTime first = QFileInfo(path).lastModified();
    // A picture decoded less than this long ago is trusted without a look at its file.
    QTest::qWait(ImageLoader::kTrustedForMs + 50);
    // Same byte length (same pixel count, same colour): only the time tells.
    QVERIFY(testenv::writeImage(path, 10, 30));
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadWrite));
      // The rewrite could fall within the file system's time resolution. Setting the time two
      // seconds past the first makes the change certain to show.
      QVERIFY(file.setFileTime(first.addSecs(2), QFileDevice::FileModificationTime));
    }
    // A stale cache entry would still answer 30 x 10 here.
    QCOMPARE(sizeOf(path), std::optional<QSize>(QSize(10, 30)));
  }

  void scaledDecode_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("width");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("full");

    QByteArray png;
    {
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      QImage(200, 100, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    // Height follows the width in proportion: 160 * 100 / 200 = 80. The full size is reported
    // unscaled beside the smaller picture.
    QTest::newRow("scaled down") << png << 160 << QSize(160, 80) << QSize(200, 100);
    QTest::newRow("never enlarged") << png << 400 << QSize(200, 100) << QSize(200, 100);
    // A width of 0 asks for no scaling.
    QTest::newRow("full size") << png << 0 << QSize(200, 100) << QSize(200, 100);
    // Stored as 160 x 80 and turned to 80 x 160, the picture is halved to reach width 40, giving
    // 40 x 80. Scaling by the stored width would give a different result.
    QTest::newRow("turned jpeg scaled by its shown width")
        << jpegWithOrientation(160, 80, 6) << 40 << QSize(40, 80) << QSize(80, 160);
  }

  void scaledDecode()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(int, width);
    QFETCH(QSize, picture);
    QFETCH(QSize, full);
    // The row's tag gives each case its own path, so no row is answered from another's cached
    // decode. The .img ending names no picture format, so the content has to be recognised.
    const QString path = testenv::root() + "/scaled/" + QTest::currentDataTag() + ".img";
    QVERIFY(testenv::writeFile(path, bytes));
    const DecodedImage result = decoded(path, DecodeSize::toWidth(width));
    QCOMPARE(result.image.size(), picture);
    QCOMPARE(result.fullSize, full);
  }

  void budgetKeepsTheMostRecent()
  {
    ImageLoader &cache = m_loader;
    const QString a = testenv::root() + "/budget/a.png";
    const QString b = testenv::root() + "/budget/b.png";
    QVERIFY(testenv::writeImage(a, 50, 50));
    QVERIFY(testenv::writeImage(b, 60, 60));
    // Pictures cached by earlier tests would otherwise count in the byte totals below.
    cache.clear();
    // One byte is less than either picture needs, yet the latest decode must stay: after a and
    // then b, the cache holds exactly b's bytes.
    cache.setByteBudget(DecodeKind::FullSize, 1);
    decoded(a, DecodeSize::full());
    const DecodedImage recent = decoded(b, DecodeSize::full());
    QCOMPARE(cache.cachedBytes(DecodeKind::FullSize), recent.image.sizeInBytes());

    const int before = cache.decodeCount();
    decoded(b, DecodeSize::full()); // kept
    QCOMPARE(cache.decodeCount(), before);
    // Decoding a again pushes b out in turn, so a is the one left in the cache when the budget is
    // raised.
    decoded(a, DecodeSize::full()); // evicted
    QCOMPARE(cache.decodeCount(), before + 1);
    cache.setByteBudget(DecodeKind::FullSize, ImageLoader::kDefaultFullSizeBudget);

    decoded(b, DecodeSize::full()); // now both are cached
    // Here a is already cached, so loading it inside the comparison adds nothing to the total,
    // whichever argument is evaluated first.
    QCOMPARE(cache.cachedBytes(DecodeKind::FullSize),
             recent.image.sizeInBytes() + decoded(a, DecodeSize::full()).image.sizeInBytes());
    // The list names the paths to keep: a goes although the budget has room for both.
    cache.trimTo(DecodeKind::FullSize, {b});
    QCOMPARE(cache.cachedBytes(DecodeKind::FullSize), recent.image.sizeInBytes());
  }
};

QZ_TEST_MAIN(TestFolderModel)
#include "tst_folder_model.moc"
