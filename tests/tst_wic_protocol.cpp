// The conversion service's pure parts: which files are converted, cache
// names, the worker's request and reply lines, and the private cache folder.

#include "services/folders/image_extensions.h"
#include "services/conversion/cache_folder.h"
#include "services/conversion/cache_key.h"
#include "services/conversion/conversion_list.h"
#include "services/conversion/converter_platform.h"
#include "core/shared_future.h"
#include "services/conversion/worker_protocol.h"
#include "support/isolated_test_main.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

// Checks small functions by exact comparison, without starting a worker or converting an image. Qt
// Test calls a slot ending in _data first, then runs the slot of the same name once for each row,
// and QFETCH picks the values by column name and exact type. The two list types declared here are
// the column types of the reply line table. Tests that touch the disk work under testenv::root(),
// each with its own file or folder name, so they do not depend on each other's order.
Q_DECLARE_METATYPE(QList<QByteArray>)
Q_DECLARE_METATYPE(QList<ReplyLine>)

namespace {
// Gives the mode without the file type, so a private folder's 040700 becomes 0700. The mask also
// keeps the setuid, setgid and sticky bits, so a comparison with 0700 fails if one of them is set.
// A path that cannot be read gives -1, which no real mode equals.
int permissionBits(const QString &path)
{
  // The word struct is required, because the function stat hides the type of the same name.
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return -1;
  return int(info.st_mode & 07777);
}
} // namespace

// A new test that writes files needs a name of its own under the root: the cache key test, for
// one, relies on its photo.tif not existing when it starts.
class WicProtocolTest : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void conversionListIsTheNonNativeImageExtensions()
  {
    // List comparison includes the order, so moving an extension fails here just as adding one
    // does.
    QCOMPARE(conversionExtensions(),
             (QStringList{"heic", "heif", "hif", "avif", "tif", "tiff", "jfif", "jxr", "wdp", "dng", "cr2",
                          "cr3", "nef", "arw", "orf", "rw2", "raf", "srw", "pef"}));
    // The native extensions must come first in imageExtensions(), and kNativeExtensionCount must
    // match them. A native extension added without raising the count would shift the last native
    // one into the conversion list.
    QCOMPARE(conversionExtensions(), imageExtensions().mid(kNativeExtensionCount));
    // The order differs from the list above: here avif stands before hif.
    QCOMPARE(heifExtensions(), (QStringList{"heic", "heif", "avif", "hif"}));
  }

  void needsConversion_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<bool>("heif");
    QTest::newRow("native jpg") << "/photos/a.jpg" << false << false;
    QTest::newRow("native webp upper") << "C:\\Photos\\a.WEBP" << false << false;
    // Only the part after the last dot counts, in either case: "scan.tar.TIFF" is judged by
    // "tiff".
    QTest::newRow("tiff upper case") << "/scans/scan.tar.TIFF" << true << false;
    QTest::newRow("heic") << "/photos/IMG_0001.HEIC" << true << true;
    QTest::newRow("avif") << "/photos/x.avif" << true << true;
    QTest::newRow("hif") << "/photos/x.hif" << true << true;
    QTest::newRow("camera raw") << "/raw/DSC0001.cr3" << true << false;
    QTest::newRow("jpeg xr") << "C:\\a\\b.wdp" << true << false;
    // A name that starts with its only dot has no extension, so ".tif" is not an image.
    QTest::newRow("only an extension") << "/x/.tif" << false << false;
    QTest::newRow("trailing dot") << "/x/notes." << false << false;
    QTest::newRow("no extension") << "/x/photo" << false << false;
    // The backslash separates folders on every platform. If it did not, the text after the last
    // dot would be "tif\readme", and the folder's name would take part in the decision.
    QTest::newRow("extension on the folder only") << "C:\\Photos.tif\\readme" << false << false;
    // A separator at the end is ignored and the path is judged as "folder.tif". The decision rests
    // on the text alone, as none of these paths is created.
    QTest::newRow("trailing separator") << "/x/folder.tif/" << true << false;
    QTest::newRow("unknown") << "/x/a.psd" << false << false;
  }

  void needsConversion()
  {
    QFETCH(QString, path);
    QFETCH(bool, converted);
    QFETCH(bool, heif);
    // The leading :: reaches the function under test. Without it the name would mean this slot,
    // which takes no arguments.
    QCOMPARE(::needsConversion(path), converted);
    QCOMPARE(isHeifPath(path), heif);
  }

  void cacheKeyUsesModificationTime()
  {
    const QString path = testenv::root() + "/keys/photo.tif";
    // This must run before the file is written, since a missing file is what gives the time 0.
    QCOMPARE(conversionCacheKey(path), path + "#0"); // nothing there yet
    QVERIFY(testenv::writeFile(path, "x"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The time ends in 123 ms, so a key cut to whole seconds would fail.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // setFileTime works only on an open file, hence the open above.
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(conversionCacheKey(path), path + "#1700000000123");
  }

  // One day before the epoch is -24 * 60 * 60 * 1000 = -86400000 ms. The sign must survive: a time
  // clamped to 0 would give the same key as a missing file.
  void cacheKeyBefore1970IsNegative()
  {
    const QString path = testenv::root() + "/keys/old.tif";
    QVERIFY(testenv::writeFile(path, "x"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(-86400000, Qt::UTC),
                             QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(conversionCacheKey(path), path + "#-86400000");
  }

  void fnv1a64_data()
  {
    // Published FNV-1a 64-bit test vectors.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("hash");
    // With no bytes to mix in, the result is the hash's starting value.
    QTest::newRow("empty") << QByteArray() << quint64(0xcbf29ce484222325ULL);
    QTest::newRow("a") << QByteArray("a") << quint64(0xaf63dc4c8601ec8cULL);
    QTest::newRow("foobar") << QByteArray("foobar") << quint64(0x85944171f73967e8ULL);
  }

  void fnv1a64()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, hash);
    QCOMPARE(::fnv1a64(bytes), hash);
  }

  void cacheFileNameIsLowerHexWithoutLeadingZeros()
  {
    // The name is the hash from the table above in hexadecimal, with ".png" added.
    QCOMPARE(cacheFileName("foobar"), QString("85944171f73967e8.png"));
    // Hashed over UTF-8: "é" is the bytes C3 A9.
    QCOMPARE(cacheFileName(QString::fromUtf8("\xc3\xa9")), QString::number(::fnv1a64("\xc3\xa9"), 16) + ".png");
    // A 64-bit number has at most 16 hexadecimal digits, and the first may not be 0.
    const QRegularExpression shape("^[1-9a-f][0-9a-f]{0,15}\\.png$");
    // About one hash in 16 starts with a zero digit, so 200 names should include around a dozen
    // where a padded number would show.
    for (int i = 0; i < 200; ++i) {
      const QString name = cacheFileName(QString("/p/%1.tif#%2").arg(i).arg(i * 7919));
      QVERIFY2(shape.match(name).hasMatch(), qPrintable(name));
    }
    QCOMPARE(cacheFileName("/a.tif#1"), cacheFileName("/a.tif#1"));
    // Only the modification time differs, so a changed file gets a new name rather than the image
    // of its earlier state.
    QVERIFY(cacheFileName("/a.tif#1") != cacheFileName("/a.tif#2"));
  }

  void requestLine_data()
  {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("sendable");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "/p/a.tif" << "/c/1.png" << true << QByteArray("/p/a.tif|/c/1.png\n");
    QTest::newRow("utf-8") << QString::fromUtf8("/p/\xc3\xa9t\xc3\xa9.tif") << "/c/1.png" << true
                           << QByteArray("/p/\xc3\xa9t\xc3\xa9.tif|/c/1.png\n");
    QTest::newRow("spaces and quotes") << "/p/it's a b.tif" << "/c/1.png" << true
                                       << QByteArray("/p/it's a b.tif|/c/1.png\n");
    // The worker would take the text after this bar as the start of the destination, so such a
    // source gives no line at all.
    QTest::newRow("bar in source") << "/p/a|b.tif" << "/c/1.png" << false << QByteArray();
    // A line break in either path would end the request early and leave the remainder to be read
    // as another one.
    QTest::newRow("line feed in source") << "/p/a\nb.tif" << "/c/1.png" << false << QByteArray();
    QTest::newRow("carriage return in source") << "/p/a\rb.tif" << "/c/1.png" << false << QByteArray();
    QTest::newRow("line feed in destination") << "/p/a.tif" << "/c\n/1.png" << false << QByteArray();
    // Split at the first bar, a bar in the destination is carried intact.
    QTest::newRow("bar in destination") << "/p/a.tif" << "/c|d/1.png" << true
                                        << QByteArray("/p/a.tif|/c|d/1.png\n");
  }

  void requestLine()
  {
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(bool, sendable);
    QFETCH(QByteArray, line);
    const std::optional<QByteArray> built = workerRequestLine(source, destination);
    QCOMPARE(built.has_value(), sendable);
    // A failed QCOMPARE returns from the slot, so the value is read only when there is one.
    if (sendable)
      QCOMPARE(*built, line);
  }

  // Two levels of "nothing" are kept apart. An empty ReplyLine is a line that arrived but was not
  // valid UTF-8, while an empty rest means that no unfinished line was left.
  void replyLines_data()
  {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<ReplyLine>>("lines");
    QTest::addColumn<std::optional<ReplyLine>>("rest");
    using L = QList<ReplyLine>;
    const std::optional<ReplyLine> none;
    QTest::newRow("lf") << QList<QByteArray>{"OK\nERR\n"} << L{"OK", "ERR"} << none;
    QTest::newRow("crlf") << QList<QByteArray>{"OK\r\nERR\r\n"} << L{"OK", "ERR"} << none;
    QTest::newRow("cr") << QList<QByteArray>{"OK\rERR\r"} << L{"OK", "ERR"} << none;
    // The splitter must remember a carriage return at the end of a chunk. Otherwise the line feed
    // opening the next chunk would count as a second end, giving "OK", "", "ERR", "".
    QTest::newRow("crlf split across chunks") << QList<QByteArray>{"OK\r", "\nERR\r", "\n"} << L{"OK", "ERR"}
                                              << none;
    QTest::newRow("line split across chunks") << QList<QByteArray>{"O", "K", "\n"} << L{"OK"} << none;
    QTest::newRow("empty lines count") << QList<QByteArray>{"\n\n"} << L{"", ""} << none;
    QTest::newRow("lf then cr is two ends") << QList<QByteArray>{"OK\n\r"} << L{"OK", ""} << none;
    QTest::newRow("invalid utf-8") << QList<QByteArray>{"O\xffK\nOK\n"} << L{std::nullopt, "OK"} << none;
    // Bytes must be decoded by whole lines: neither C3 nor A9 is valid by itself, and decoding
    // chunk by chunk would lose the character.
    QTest::newRow("utf-8 split across chunks") << QList<QByteArray>{"\xc3", "\xa9\n"} << L{QString::fromUtf8("\xc3\xa9")}
                                               << none;
    QTest::newRow("unterminated last line") << QList<QByteArray>{"OK\nOK"} << L{"OK"}
                                            << std::optional<ReplyLine>(ReplyLine("OK"));
  }

  void replyLines()
  {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<ReplyLine>, lines);
    QFETCH(std::optional<ReplyLine>, rest);
    // One splitter serves all chunks of a row, since it carries the unfinished line from one feed
    // to the next.
    ReplyLineSplitter splitter;
    QList<ReplyLine> seen;
    for (const QByteArray &chunk : chunks)
      seen += splitter.feed(chunk);
    QCOMPARE(seen, lines);
    // finish() comes after the last chunk and hands over what had no line end, here the second
    // "OK" of "OK\nOK".
    QCOMPARE(splitter.finish(), rest);
  }

  void successReply_data()
  {
    QTest::addColumn<ReplyLine>("line");
    QTest::addColumn<bool>("success");
    QTest::newRow("OK") << ReplyLine("OK") << true;
    QTest::newRow("padded") << ReplyLine(" \tOK  ") << true;
    QTest::newRow("ERR") << ReplyLine("ERR") << false;
    QTest::newRow("empty") << ReplyLine("") << false;
    QTest::newRow("lower case") << ReplyLine("ok") << false;
    QTest::newRow("longer") << ReplyLine("OKAY") << false;
    QTest::newRow("invalid utf-8") << ReplyLine() << false;
  }

  void successReply()
  {
    QFETCH(ReplyLine, line);
    QFETCH(bool, success);
    // Blanks around the word are ignored, but case and length are not, and a line that could not
    // be decoded is no success.
    QCOMPARE(isSuccessReply(line), success);
  }

  void sharedFutureReachesEveryCaller()
  {
    // Two continuations on one QFuture: Qt keeps only the last, so each
    // caller must hold a future of its own.
    QPromise<int> source;
    source.start();
    const SharedFuture<int> shared(source.future());
    QStringList seen;
    shared.get().then([&seen](int value) { seen.append(QString("first %1").arg(value)); });
    shared.get().then([&seen](int value) { seen.append(QString("second %1").arg(value)); });
    QVERIFY(seen.isEmpty());
    source.addResult(7);
    source.finish();
    // No event loop runs between finish() and this check, so both continuations must have run
    // inside finish(), in the order they were attached.
    QCOMPARE(seen, (QStringList{"first 7", "second 7"}));
    const QFuture<int> late = shared.get(); // after the end: finished at once
    QVERIFY(late.isFinished());
    QCOMPARE(late.result(), 7);
  }

  void sharedFutureCarriesTheError()
  {
    QPromise<int> source;
    source.start();
    const SharedFuture<int> shared(source.future());
    const QFuture<int> one = shared.get(), two = shared.get();
    source.setException(std::make_exception_ptr(std::runtime_error("no worker")));
    source.finish();
    // Two futures were taken before the error and the third after it. Reading result() does not
    // use the error up, so each of them throws it.
    for (const QFuture<int> &future : {one, two, shared.get()}) {
      QVERIFY(future.isFinished());
      QVERIFY_THROWS_EXCEPTION(std::runtime_error, future.result());
    }
  }

  void cacheFolderIsCreatedPrivate()
  {
    const QString folder = testenv::root() + "/fresh-root/xdg-cache/QUELT ZALB/cache";
    QVERIFY(ensureCacheFolder(folder));
    QCOMPARE(permissionBits(folder), 0700);
    // The application's folder above the cache must be private too, not only the last one.
    QCOMPARE(permissionBits(testenv::root() + "/fresh-root/xdg-cache/QUELT ZALB"), 0700);
    QVERIFY(ensureCacheFolder(folder)); // an existing folder is no error
  }

  void existingCacheFoldersBecomePrivate_data()
  {
    QTest::addColumn<int>("before");
    QTest::newRow("open to all") << 0777;
    QTest::newRow("readable by all") << 0755;
    QTest::newRow("group may read") << 0750;
  }

  void existingCacheFoldersBecomePrivate()
  {
    QFETCH(int, before);
    // The mode is written in base 8, so 0750 uses "open-root-750" and each row starts with a
    // folder of its own.
    const QString app = testenv::root() + QStringLiteral("/open-root-%1/QUELT ZALB").arg(before, 0, 8);
    QVERIFY(QDir().mkpath(app + "/cache"));
    // The mode is set by chmod because the umask limits what mkpath creates, while chmod applies
    // the bits exactly.
    QVERIFY(::chmod(QFile::encodeName(app).constData(), mode_t(before)) == 0);
    QVERIFY(::chmod(QFile::encodeName(app + "/cache").constData(), mode_t(before)) == 0);
    QVERIFY(ensureCacheFolder(app + "/cache"));
    QCOMPARE(permissionBits(app), 0700);
    QCOMPARE(permissionBits(app + "/cache"), 0700);
  }

  void cacheEntriesAreKnownByName_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("converted image") << "f00dcafe12345678.png" << int(CacheEntry::Other);
    QTest::newRow("short converted image") << "a.png" << int(CacheEntry::Other);
    QTest::newRow("worker temporary") << ".quelt_zalb_worker.x1Y2z3" << int(CacheEntry::Temporary);
    QTest::newRow("scratch folder") << ".quelt_zalb_scratch.x1Y2z3" << int(CacheEntry::Temporary);
    // A stray is a lower-case hexadecimal name of up to 16 digits, then a hyphen and a suffix,
    // ending in ".png". Without the hyphen it is an ordinary converted image.
    QTest::newRow("numbered heif-dec image") << "f00dcafe-2.png" << int(CacheEntry::Stray);
    QTest::newRow("heif-dec depth image") << "f00dcafe-depth.png" << int(CacheEntry::Stray);
    QTest::newRow("upper-case hexadecimal") << "F00D-1.png" << int(CacheEntry::Other);
    QTest::newRow("not a png") << "f00dcafe-1.txt" << int(CacheEntry::Other);
    // This has 17 digits before the hyphen, one more than a 64-bit hash can fill, so it cannot
    // come from cacheFileName.
    QTest::newRow("longer than a hash") << "f00dcafe123456789-1.png" << int(CacheEntry::Other);
    QTest::newRow("other hidden file") << ".quelt_zalb" << int(CacheEntry::Other);
  }

  void cacheEntriesAreKnownByName()
  {
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(classifyCacheEntry(name)), kind);
  }

  void cacheFolderBlockedByAFile()
  {
    const QString app = testenv::root() + "/blocked-root/QUELT ZALB";
    QVERIFY(testenv::writeFile(app + "/cache", "not a folder"));
    // A plain file in the folder's place must be reported as failure, not taken for an existing
    // folder.
    QVERIFY(!ensureCacheFolder(app + "/cache"));
  }

  void platformDefaults()
  {
    QCOMPARE(conversionCacheFolder(), qEnvironmentVariable("XDG_CACHE_HOME") + "/QUELT ZALB/cache");
    // The paths are put together from the given folder as text; the test creates nothing under
    // /opt/qz.
    QCOMPARE(heifDecoderPath("/opt/qz"), QString("/opt/qz/heif/heif-dec"));
    const WorkerCommand command = platformWorkerCommand("/opt/qz");
    QCOMPARE(command.program, QString("/opt/qz/quelt_zalb_worker"));
    QVERIFY(command.arguments.isEmpty());
  }
};

QZ_TEST_MAIN(WicProtocolTest)
#include "tst_wic_protocol.moc"
