// Reading files that may be anything (platform/regular_file.h): only a
// regular file is read; a FIFO, a device stand-in, a folder or nothing
// fails at once and says why; and a FIFO swapped in for the file while it
// is being opened never holds the reading thread, in the helper and in the
// picture decode that uses it.

#include "support/isolated_test_main.h"

#include "platform/file_descriptor.h"
#include "platform/regular_file.h"
#include "services/decode/image_decode.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// One folder is shared by all tests of this class, so each test, and each row that creates a
// special entry, needs file names of its own.
QString folder()
{
  const QString path = testenv::root() + "/files";
  QDir().mkpath(path);
  return path;
}

// Encoded afresh on each call. The byte comparisons below rely on the encoder giving the same
// bytes for the same picture.
QByteArray pngBytes()
{
  QImage image(12, 8, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

/// Opens a FIFO for writing without waiting: lets go of a reader blocked in
/// its open (fails harmlessly when nobody reads, or when it is no FIFO).
void releaseReaders(const QString &path)
{
  // lstat looks at the entry itself and not at what a link points to, so a regular file is never
  // opened for writing here.
  struct stat info = {};
  if (::lstat(encoded(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    // With O_NONBLOCK this open fails at once when there is no reader. When it succeeds, the
    // blocked open returns, and the close that follows gives that reader an end of file.
    const int fd = ::open(encoded(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
      ::close(fd);
  }
}

} // namespace

class TestRegularFile : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void kindsOfEntries_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("failure");
    QTest::newRow("regular file") << "file" << int(FileFailure::None);
    QTest::newRow("link to a regular file") << "link" << int(FileFailure::None);
    QTest::newRow("FIFO") << "fifo" << int(FileFailure::NotRegular);
    QTest::newRow("device stand-in") << "device" << int(FileFailure::NotRegular);
    QTest::newRow("folder") << "folder" << int(FileFailure::NotRegular);
    QTest::newRow("nothing") << "missing" << int(FileFailure::Missing);
    QTest::newRow("dangling link") << "dangling" << int(FileFailure::Missing);
  }

  void kindsOfEntries()
  {
    QFETCH(QString, kind);
    QFETCH(int, failure);
    // Each kind gets the same .png ending, so the name gives no hint of what the entry is. For
    // "missing" no branch below matches and nothing is created.
    const QString path = folder() + "/" + kind + ".png";
    const QString file = folder() + "/plain.png";
    QVERIFY(testenv::writeFile(file, pngBytes()));
    if (kind == "file")
      QVERIFY(testenv::writeFile(path, pngBytes()));
    else if (kind == "link")
      QCOMPARE(::symlink(encoded(file).constData(), encoded(path).constData()), 0);
    else if (kind == "fifo")
      QCOMPARE(::mkfifo(encoded(path).constData(), 0600), 0);
    else if (kind == "device") // the numbers of /dev/null: opening it does nothing
      QCOMPARE(::mknod(encoded(path).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    else if (kind == "folder")
      QVERIFY(QDir().mkpath(path));
    else if (kind == "dangling")
      QCOMPARE(::symlink("nowhere.png", encoded(path).constData()), 0);

    // One time budget covers the three readers together: the plain open, the bounded read and the
    // picture decode.
    QElapsedTimer clock;
    clock.start();
    const OpenedFile opened = openRegularFile(path);
    const FileContent content = readRegularFile(path, 1 << 20);
    const DecodedImage decoded = decodeImageFile(path, DecodeSize::full());
    QVERIFY2(clock.elapsed() < 2000, "waited on what is not a file");

    QCOMPARE(int(opened.failure), failure);
    QCOMPARE(int(content.failure), failure);
    QCOMPARE(int(decoded.fileFailure), failure);
    // File, bytes and image must be present exactly when there is no failure, so a caller may test
    // either one.
    QCOMPARE(bool(opened.file), failure == int(FileFailure::None));
    QCOMPARE(content.bytes.has_value(), failure == int(FileFailure::None));
    QCOMPARE(decoded.image.isNull(), failure != int(FileFailure::None));
    if (failure == int(FileFailure::None)) {
      QCOMPARE(*content.bytes, pngBytes());
      QCOMPARE(opened.file->readAll(), pngBytes());
      QCOMPARE(content.identity, opened.identity);
      // For the link row this also shows that the identity taken by path is that of the link's
      // target, since it equals the identity of the opened file.
      QCOMPARE(content.identity, *fileIdentityAt(path));
      QCOMPARE(decoded.image.size(), QSize(12, 8));
    }
  }

  void contentOverTheBoundIsRefused()
  {
    const QString path = folder() + "/big.bin";
    QVERIFY(testenv::writeFile(path, QByteArray(1000, 'x')));
    // The bound is inclusive: 1000 bytes are refused at 999 and read whole at 1000.
    QCOMPARE(int(readRegularFile(path, 999).failure), int(FileFailure::TooLarge));
    QCOMPARE(readRegularFile(path, 1000).bytes->size(), 1000);
  }

  void identityTellsAReplacedOrRewrittenFile()
  {
    const QString path = folder() + "/identity.png";
    QVERIFY(testenv::writeFile(path, pngBytes()));
    const FileIdentity before = *fileIdentityAt(path);
    QCOMPARE(*fileIdentityAt(path), before);
    // Written beside the old file and then renamed, so both exist for a moment and cannot share an
    // inode number.
    QVERIFY(testenv::writeFile(path + ".new", pngBytes()));
    QCOMPARE(::rename(encoded(path + ".new").constData(), encoded(path).constData()), 0);
    const FileIdentity replaced = *fileIdentityAt(path);
    QVERIFY(replaced.inode != before.inode);
    QVERIFY(testenv::writeFile(path, pngBytes() + "more"));
    // Compared as a whole and not by inode alone, because a rewritten file may keep its inode.
    QVERIFY(!(*fileIdentityAt(path) == replaced));
    QVERIFY(!fileIdentityAt(path + ".gone"));
  }

  void descriptorHelpersReadAndWriteWhole()
  {
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    FileDescriptor reader(ends[0]);
    {
      FileDescriptor writer(ends[1]);
      // 3000 bytes fit in the pipe's buffer, so the write returns although nobody is reading yet.
      QVERIFY(writeAll(writer.get(), QByteArray(3000, 'a')));
    } // closed: the reader sees the end
    // The bound of 5000 is above what was sent, so the read ends at the closed write end and not
    // at the bound. With the writer still open it would wait for more.
    const std::optional<QByteArray> read = readAtMost(reader.get(), 5000);
    QVERIFY(read);
    QCOMPARE(*read, QByteArray(3000, 'a'));

    QCOMPARE(::pipe(ends), 0);
    FileDescriptor small(ends[0]);
    {
      FileDescriptor writer(ends[1]);
      QVERIFY(writeAll(writer.get(), QByteArray(100, 'b')));
    }
    // 100 bytes against a bound of 99 give no result at all, not the first 99 bytes.
    QVERIFY(!readAtMost(small.get(), 99)); // more than the bound
    QVERIFY(!writeAll(-1, "x"));
  }

  // The file is swapped with a FIFO again and again while it is read: every
  // read ends at once, with the file's bytes or with a failure.
  void fifoSwappedInNeverBlocks_data()
  {
    QTest::addColumn<QString>("reader");
    QTest::newRow("open") << "open";
    QTest::newRow("read whole") << "read";
    QTest::newRow("picture decode") << "decode";
  }

  void fifoSwappedInNeverBlocks()
  {
    QFETCH(QString, reader);
    // Names differ per row because mkfifo fails on a name that already exists.
    const QString target = folder() + "/swapped-" + reader + ".png";
    const QString spare = folder() + "/spare-" + reader;
    QVERIFY(testenv::writeFile(target, pngBytes()));
    QCOMPARE(::mkfifo(encoded(spare).constData(), 0600), 0);

    // One read counts as right when it fails or when it gives the whole content. Part of a file,
    // or an empty result passed off as success, counts as wrong.
    const std::function<bool()> readOnce = [&]() -> bool {
      if (reader == "open") {
        const OpenedFile opened = openRegularFile(target);
        return !opened.file || opened.file->readAll() == pngBytes();
      }
      if (reader == "read") {
        const FileContent content = readRegularFile(target, 1 << 20);
        return !content.bytes || *content.bytes == pngBytes();
      }
      const DecodedImage decoded = decodeImageFile(target, DecodeSize::full());
      return decoded.image.isNull() || decoded.image.size() == QSize(12, 8);
    };

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      // RENAME_EXCHANGE swaps the two names in one step, so the target is at each moment either
      // the file or the FIFO and never missing.
      while (!stop)
        ::renameat2(AT_FDCWD, encoded(target).constData(), AT_FDCWD, encoded(spare).constData(),
                    RENAME_EXCHANGE);
    });
    // Guards `done` alone. The two counters are written by the reading thread and read here after
    // it is joined.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int reads = 0, wrong = 0;
    std::thread readers([&] {
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < 1500) {
        // Adds 1 for a wrong read and 0 for a right one.
        wrong += !readOnce();
        ++reads;
      }
      const std::lock_guard lock(mutex);
      done = true;
      ended.notify_all();
    });
    bool finished = false;
    {
      std::unique_lock lock(mutex);
      // The reading loop stops by itself after 1.5 seconds, so 6 seconds pass only if a read is
      // stuck.
      finished = ended.wait_for(lock, std::chrono::seconds(6), [&] { return done; });
    }
    // Kept apart because the loop below goes on until `finished` is true, which would hide the
    // late end.
    const bool inTime = finished;
    // The swapping stops before readers are released, so the FIFO then stays under one name.
    stop = true;
    swapper.join();
    // Tried again every 50 ms, since a reader may enter its open just after an attempt. Both names
    // are tried because the FIFO may have ended up under either.
    while (!finished) { // a reader is blocked in an open: let it go, then fail
      releaseReaders(target);
      releaseReaders(spare);
      std::unique_lock lock(mutex);
      finished = ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
    }
    // Joined before the first check: a failed check returns from the function, and destroying a
    // thread that is still joinable ends the process.
    readers.join();
    QVERIFY2(inTime, "a read waited on the FIFO swapped in");
    // Too few reads would mean that the swap was hardly ever met, and the test would prove little.
    QVERIFY2(reads > 100, qPrintable(QStringLiteral("%1 reads").arg(reads)));
    QCOMPARE(wrong, 0);
  }
};

QZ_TEST_MAIN(TestRegularFile)
#include "tst_regular_file.moc"
