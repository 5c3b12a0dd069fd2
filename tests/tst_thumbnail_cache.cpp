// The disk thumbnail cache shared with the desktop: entries written as the
// thumbnail standard says (name, text chunks, atomic, private), read back
// without decoding, and every entry or folder that cannot be trusted turned
// away (and the entry rewritten when the folder is ours).

#include "support/isolated_test_main.h"

#include "services/thumbnails/thumbnail_cache.h"
#include "services/thumbnails/thumbnail_folder.h"

#include <QAtomicInt>
#include <QDir>
#include <QImageReader>
#include <QSemaphore>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testenv::waitForFuture;
using Answer = ThumbnailCache::Answer;

// Runs the thumbnail cache over real files, folders, links and pipes, giving each test its own
// root. A test usually makes a red photo, plants a blue entry under the name derived from the
// photo's URI, then asks the cache: read answers from the disk alone, while fetch falls back to
// the decoder and writes the entry. The colour of the answer and the count of decoder calls show
// which way it took. The last tests hold the decoder at a semaphore to fix the order of queued
// work.
int modeOf(const QString &path)
{
  struct stat info = {};
  // lstat describes a link itself rather than its target. The mask drops the file type and keeps
  // the permission bits, and -1 on failure cannot equal a real mode.
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A file that cannot be opened gives empty bytes, so a missing entry shows up as a failed
// comparison in the caller.
QByteArray readAll(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Qt sets file times only on an open file. ReadWrite is used because opening with WriteOnly alone
// would empty the picture.
bool setModifiedSecs(const QString &path, qint64 secs)
{
  QFile file(path);
  return file.open(QIODevice::ReadWrite) &&
         file.setFileTime(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC), QFileDevice::FileModificationTime);
}

// Gathers the three facts an entry is matched against: URI, modification time in whole seconds and
// size in bytes. Call it after the last write to the file, or the facts are out of date.
ThumbnailSource sourceOf(const QString &path)
{
  const QFileInfo info(path);
  return {thumbnailUri(path), info.lastModified().toSecsSinceEpoch(), info.size()};
}

QImage solid(QSize size, QColor color)
{
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

/// The real decoder, counting its calls.
struct CountingDecoder
{
  // Atomic, because the cache may call the decoder from a worker thread while the test reads the
  // count.
  QAtomicInt calls;
  // The returned function keeps a pointer to this object, so the decoder must outlive the cache.
  // The tests declare it first, and locals are destroyed in reverse order.
  ThumbnailCache::DecodeFunction function()
  {
    return [this](const QString &path, DecodeSize size) {
      calls.fetchAndAddRelaxed(1);
      return decodeImageFile(path, size);
    };
  }
};

// Each value spoils one entry in one way. Folder stands apart: the cache still answers by
// decoding, but leaves the folder where it is.
enum class BadEntry {
  Truncated,
  WithoutEnd,
  NotPng,
  WrongMTime,
  WrongUri,
  WrongSize,
  TooLarge,
  Fifo,
  Link,
  Folder
};

// The first five change the owner or mode of an existing folder; LinkedLarge puts a link where the
// folder would be.
enum class BadFolder {
  ForeignOwner,
  ForeignParent,
  GroupWritable,
  OthersWritable,
  OthersWritableParent,
  LinkedLarge
};

} // namespace

class TestThumbnailCache : public QObject
{
  Q_OBJECT

  int m_case = 0;
  QString m_root;

  // Only builds the path. The folder does not exist until a test or the cache creates it.
  QString large() const { return m_root + "/cache/thumbnails/large"; }
  QString entryFor(const QString &path) const
  {
    return large() + u'/' + thumbnailFileName(thumbnailUri(path));
  }
  // Returns an empty path if the picture cannot be written. Calling it again with the same name
  // writes the file anew and returns the same path.
  QString photo(const QString &name, QSize size = QSize(600, 400), QColor color = Qt::red) const
  {
    const QString path = m_root + "/photos/" + name;
    return testenv::writeImage(path, size.width(), size.height(), color) ? path : QString();
  }

private Q_SLOTS:
  void init()
  {
    // Qt Test calls init before every test function and every data row, so the counter gives
    // case1, case2 and so on, and no entry carries over from one row to the next.
    m_root = testenv::root() + QStringLiteral("/case%1").arg(++m_case);
    QVERIFY(QDir().mkpath(m_root));
  }

  // The variable is read anew at each call: the answer changes within one process as the value
  // goes from absolute to relative to unset.
  void folderFollowsTheCacheHome()
  {
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    QCOMPARE(largeThumbnailFolder(), QString("/somewhere/cache/thumbnails/large"));
    qputenv("XDG_CACHE_HOME", "relative/cache"); // ignored, as the base directory rules say
    QCOMPARE(largeThumbnailFolder(), QDir::homePath() + "/.cache/thumbnails/large");
    qunsetenv("XDG_CACHE_HOME");
    QCOMPARE(largeThumbnailFolder(), QDir::homePath() + "/.cache/thumbnails/large");
    qputenv("XDG_CACHE_HOME", saved);
  }

  void entryNameAndUriFollowTheStandard()
  {
    QCOMPARE(thumbnailUri("/home/jens/photos/me.png"), QString("file:///home/jens/photos/me.png"));
    // A space becomes %20 and é its two UTF-8 bytes, %C3%A9, while the slashes stay. The entry
    // name is computed from this text, so another spelling would miss entries written by other
    // programs.
    QCOMPARE(thumbnailUri("/tmp/a b/été.jpg"), QString("file:///tmp/a%20b/%C3%A9t%C3%A9.jpg"));
    // The example of the standard.
    QCOMPARE(thumbnailFileName("file:///home/jens/photos/me.png"),
             QString("c6ee772d9e49320e97ec29a7eb5b1697.png"));
  }

  void fetchWritesAnEntryThatIsReadBackWithoutDecoding()
  {
    const QString path = photo("wide.png", QSize(600, 400));
    CountingDecoder decoder;
    QSize madeSize;
    {
      // The inner block ends this cache before the second one is made, so what the later run knows
      // can only come from the disk.
      ThumbnailCache cache(large(), decoder.function(), 1);
      const auto made = cache.fetch(path);
      QVERIFY(waitForFuture(made));
      QVERIFY(made.result().has_value());
      QCOMPARE(made.result()->image.width(), 256); // the height is the decoder's rounding of 170.7
      QCOMPARE(made.result()->sourceSize, QSize(600, 400));
      madeSize = made.result()->image.size();
      QCOMPARE(decoder.calls.loadRelaxed(), 1);
    }
    // On disk as the standard says: private folders and file, text chunks,
    // no temporary left beside it.
    QCOMPARE(modeOf(m_root + "/cache/thumbnails"), 0700);
    QCOMPARE(modeOf(large()), 0700);
    QCOMPARE(modeOf(entryFor(path)), 0600);
    QCOMPARE(QDir(large()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{thumbnailFileName(thumbnailUri(path))});
    const QImage written(entryFor(path), "png");
    QCOMPARE(written.text("Thumb::URI"), "file://" + path);
    QCOMPARE(written.text("Thumb::MTime"),
             QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
    QCOMPARE(written.text("Thumb::Size"), QString::number(QFileInfo(path).size()));

    // A later run reads it back and does not decode.
    ThumbnailCache nextRun(large(), decoder.function(), 1);
    // Both kinds of request are made: read must find the entry, and fetch must prefer it to
    // decoding, which keeps the count at 1.
    const auto read = nextRun.read(path);
    const auto fetched = nextRun.fetch(path);
    QVERIFY(waitForFuture(read));
    QVERIFY(waitForFuture(fetched));
    QVERIFY(read.result().has_value());
    QCOMPARE(read.result()->image.size(), madeSize);
    QCOMPARE(read.result()->image.pixelColor(10, 10), QColor(Qt::red));
    // No decode took place, so the full size of 600 by 400 was recovered from the entry, whose own
    // picture is only 256 wide.
    QCOMPARE(fetched.result()->sourceSize, QSize(600, 400));
    QCOMPARE(decoder.calls.loadRelaxed(), 1);
  }

  void smallPictureIsNotEnlarged()
  {
    const QString path = photo("small.png", QSize(40, 30));
    ThumbnailCache cache(large(), &decodeImageFile, 1);
    const auto made = cache.fetch(path);
    QVERIFY(waitForFuture(made));
    // Both sides are already under 256, so the picture keeps its size.
    QCOMPARE(made.result()->image.size(), QSize(40, 30));
  }

  void badEntryIsIgnoredAndRewritten_data()
  {
    QTest::addColumn<BadEntry>("bad");
    QTest::newRow("truncated in the pixels") << BadEntry::Truncated;
    QTest::newRow("truncated before the end chunk") << BadEntry::WithoutEnd;
    QTest::newRow("not a PNG") << BadEntry::NotPng;
    QTest::newRow("wrong Thumb::MTime") << BadEntry::WrongMTime;
    QTest::newRow("wrong Thumb::URI") << BadEntry::WrongUri;
    QTest::newRow("wrong Thumb::Size") << BadEntry::WrongSize;
    QTest::newRow("larger than 256 px") << BadEntry::TooLarge;
    QTest::newRow("a FIFO") << BadEntry::Fifo;
    QTest::newRow("a link to a valid entry") << BadEntry::Link;
    QTest::newRow("a folder") << BadEntry::Folder;
  }

  void badEntryIsIgnoredAndRewritten()
  {
    QFETCH(BadEntry, bad);
    const QString path = photo("photo.png");
    const QString entry = entryFor(path);
    QVERIFY(QDir().mkpath(large()));
    // mkpath leaves the mode to the umask. A folder writable by others would be refused as a
    // whole, and the row would no longer test its entry.
    QVERIFY(QFile::setPermissions(m_root + "/cache/thumbnails",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(large(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const ThumbnailSource source = sourceOf(path);
    const QByteArray valid = encodeThumbnail(solid(QSize(256, 171), Qt::blue), source, QSize(600, 400));
    QVERIFY(decodeThumbnail(valid, source).has_value()); // the crafted entry is good before it is spoilt
    switch (bad) {
    case BadEntry::Truncated: QVERIFY(testenv::writeFile(entry, valid.left(valid.size() - 20))); break;
    // The closing IEND chunk of a PNG is 12 bytes long: this cut removes exactly that, while the
    // cut of 20 above also takes 8 bytes from what comes before it.
    case BadEntry::WithoutEnd: QVERIFY(testenv::writeFile(entry, valid.left(valid.size() - 12))); break;
    case BadEntry::NotPng: QVERIFY(testenv::writeFile(entry, "GIF89a not a thumbnail at all")); break;
    // A complete entry that is off by a single second, so the time has to match exactly and not
    // just be recent.
    case BadEntry::WrongMTime:
      QVERIFY(testenv::writeFile(
          entry, encodeThumbnail(solid(QSize(256, 171), Qt::blue),
                                 {source.uri, source.modifiedSecs - 1, source.fileSize}, {})));
      break;
    case BadEntry::WrongUri:
      QVERIFY(testenv::writeFile(
          entry, encodeThumbnail(solid(QSize(256, 171), Qt::blue),
                                 {"file:///elsewhere.png", source.modifiedSecs, source.fileSize}, {})));
      break;
    case BadEntry::WrongSize:
      QVERIFY(testenv::writeFile(
          entry, encodeThumbnail(solid(QSize(256, 171), Qt::blue),
                                 {source.uri, source.modifiedSecs, source.fileSize + 1}, {})));
      break;
    // Built by hand with the photo's own URI and time, so neither of those can be why the 300
    // pixel picture is refused.
    case BadEntry::TooLarge: {
      QImage big = solid(QSize(300, 300), Qt::blue);
      big.setText("Thumb::URI", source.uri);
      big.setText("Thumb::MTime", QString::number(source.modifiedSecs));
      QVERIFY(big.save(entry, "PNG"));
      break;
    }
    // Opening a pipe for reading normally blocks until a writer appears; the time limits on the
    // waits below turn such a hang into a failure.
    case BadEntry::Fifo: QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0); break;
    case BadEntry::Link:
      // The target holds the valid bytes, so the entry can only be refused for being a link.
      QVERIFY(testenv::writeFile(m_root + "/elsewhere.png", valid));
      QVERIFY(QFile::link(m_root + "/elsewhere.png", entry));
      break;
    case BadEntry::Folder: QVERIFY(QDir().mkpath(entry)); break;
    }

    CountingDecoder decoder;
    ThumbnailCache cache(large(), decoder.function(), 1);
    // Read comes first, because the fetch after it replaces the bad entry.
    const auto read = cache.read(path);
    QVERIFY(waitForFuture(read, 5000));
    QVERIFY(!read.result().has_value());

    const auto fetched = cache.fetch(path);
    QVERIFY(waitForFuture(fetched, 5000));
    QVERIFY(fetched.result().has_value());
    QCOMPARE(fetched.result()->image.pixelColor(5, 5), QColor(Qt::red)); // decoded from the file
    QCOMPARE(decoder.calls.loadRelaxed(), 1);
    if (bad == BadEntry::Folder)
      return; // a folder is not ours to replace: nothing else is written
    // Rewritten: a regular private file a later read takes.
    QVERIFY(QFileInfo(entry).isFile() && !QFileInfo(entry).isSymLink());
    QCOMPARE(modeOf(entry), 0600);
    QVERIFY(decodeThumbnail(readAll(entry), source).has_value());
    // In the link row the target must still be there after the link is replaced; in the other rows
    // the file was never made.
    QVERIFY(QFileInfo(m_root + "/elsewhere.png").exists() == (bad == BadEntry::Link));
  }

  void untrustedFolderIsNotUsed_data()
  {
    QTest::addColumn<BadFolder>("bad");
    QTest::newRow("large owned by another user") << BadFolder::ForeignOwner;
    QTest::newRow("thumbnails owned by another user") << BadFolder::ForeignParent;
    QTest::newRow("large writable by the group") << BadFolder::GroupWritable;
    QTest::newRow("large writable by others") << BadFolder::OthersWritable;
    QTest::newRow("thumbnails writable by others") << BadFolder::OthersWritableParent;
    QTest::newRow("large is a link") << BadFolder::LinkedLarge;
  }

  void untrustedFolderIsNotUsed()
  {
    QFETCH(BadFolder, bad);
    const QString path = photo("photo.png");
    const QString thumbnails = m_root + "/cache/thumbnails";
    // For the link row the real folder lies elsewhere and large() is left uncreated, so that the
    // link can take its place.
    const QString planted = bad == BadFolder::LinkedLarge ? m_root + "/planted" : large();
    QVERIFY(QDir().mkpath(planted));
    QVERIFY(QDir().mkpath(thumbnails));
    // Both modes are set outright, whatever the umask, so the change made in the switch is the
    // only thing wrong with the folders.
    QVERIFY(::chmod(QFile::encodeName(thumbnails).constData(), 0700) == 0);
    QVERIFY(::chmod(QFile::encodeName(planted).constData(), 0700) == 0);
    const QString entryName = thumbnailFileName(thumbnailUri(path));
    // The planted entry matches the photo, so a refusal must come from the folder and not from the
    // entry.
    const QByteArray valid = encodeThumbnail(solid(QSize(256, 171), Qt::blue), sourceOf(path), {});
    QVERIFY(testenv::writeFile(planted + u'/' + entryName, valid));
    switch (bad) {
    case BadFolder::ForeignOwner:
      // Giving a folder to another user needs root rights; without them chown fails, and so do
      // this row and the next.
      QCOMPARE(::chown(QFile::encodeName(large()).constData(), 12345, 12345), 0);
      break;
    case BadFolder::ForeignParent:
      QCOMPARE(::chown(QFile::encodeName(thumbnails).constData(), 12345, 12345), 0);
      break;
    case BadFolder::GroupWritable: QCOMPARE(::chmod(QFile::encodeName(large()).constData(), 0770), 0); break;
    // 0702 adds only the write bit for others; 0703 below adds write and search on the parent
    // folder.
    case BadFolder::OthersWritable: QCOMPARE(::chmod(QFile::encodeName(large()).constData(), 0702), 0); break;
    case BadFolder::OthersWritableParent:
      QCOMPARE(::chmod(QFile::encodeName(thumbnails).constData(), 0703), 0);
      break;
    case BadFolder::LinkedLarge: QVERIFY(QFile::link(planted, large())); break;
    }

    CountingDecoder decoder;
    ThumbnailCache cache(large(), decoder.function(), 1);
    const auto read = cache.read(path);
    QVERIFY(waitForFuture(read, 5000));
    QVERIFY(!read.result().has_value());
    // Still shown, decoded; nothing is written into the folder.
    const auto fetched = cache.fetch(path);
    QVERIFY(waitForFuture(fetched, 5000));
    QVERIFY(fetched.result().has_value());
    QCOMPARE(fetched.result()->image.pixelColor(5, 5), QColor(Qt::red));
    // The bytes must be unchanged and the listing, hidden files included, must hold this one name,
    // so neither a rewrite nor a leftover temporary file goes unnoticed.
    QCOMPARE(readAll(planted + u'/' + entryName), valid);
    QCOMPARE(QDir(planted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{entryName});
  }

  void changedFileIsDecodedAgain()
  {
    const QString path = photo("photo.png");
    QVERIFY(setModifiedSecs(path, 1600000000));
    CountingDecoder decoder;
    ThumbnailCache cache(large(), decoder.function(), 1);
    QVERIFY(waitForFuture(cache.fetch(path)));
    QVERIFY(testenv::writeImage(path, 600, 400, Qt::green));
    // Set by hand after the rewrite: entries store whole seconds, and ten seconds' difference does
    // not depend on how fast the test runs.
    QVERIFY(setModifiedSecs(path, 1600000010));
    const auto read = cache.read(path);
    QVERIFY(waitForFuture(read));
    QVERIFY(!read.result().has_value());
    const auto fetched = cache.fetch(path);
    QVERIFY(waitForFuture(fetched));
    QCOMPARE(fetched.result()->image.pixelColor(5, 5), QColor(Qt::green));
    QCOMPARE(decoder.calls.loadRelaxed(), 2);
    QCOMPARE(QImage(entryFor(path), "png").text("Thumb::MTime"), QString("1600000010"));
  }

  void storeWritesOnlyTheVersionThatWasDecoded()
  {
    const QString path = photo("photo.png");
    QVERIFY(setModifiedSecs(path, 1600000000));
    ThumbnailCache cache(large(), &decodeImageFile, 1);
    // The last argument is the modification time of the decoded version in milliseconds.
    // 1599999999000 is one second before the file's 1600000000 s, so the picture belongs to an
    // older version and nothing is written; 1600000000000 below matches.
    const auto stale = cache.store(path, solid(QSize(160, 107), Qt::blue), QSize(600, 400), 1599999999000);
    QVERIFY(waitForFuture(stale));
    QVERIFY(!stale.result());
    QVERIFY(!QFileInfo::exists(entryFor(path)));
    const auto stored = cache.store(path, solid(QSize(160, 107), Qt::blue), QSize(600, 400), 1600000000000);
    QVERIFY(waitForFuture(stored));
    QVERIFY(stored.result());
    const auto read = cache.read(path);
    QVERIFY(waitForFuture(read));
    // The entry comes back at the 160 by 107 it was stored with, not scaled up to 256.
    QCOMPARE(read.result()->image.size(), QSize(160, 107));
  }

  void missingAndSpecialSourcesAnswerNone()
  {
    const QString fifo = m_root + "/photos/pipe.png";
    QVERIFY(QDir().mkpath(m_root + "/photos"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    CountingDecoder decoder;
    ThumbnailCache cache(large(), decoder.function(), 1);
    // A missing file, a pipe and a folder must be turned away before the decoder, whose count
    // stays at 0; opening the pipe could block the worker.
    for (const QString &path : {m_root + "/photos/missing.png", fifo, m_root + "/photos"}) {
      const auto fetched = cache.fetch(path);
      QVERIFY(waitForFuture(fetched, 5000));
      QVERIFY(!fetched.result().has_value());
    }
    QCOMPARE(decoder.calls.loadRelaxed(), 0);
  }

  void withdrawnRequestsEndAtOnceAndNeverDecode()
  {
    QSemaphore started, gate;
    QStringList decoded;
    QMutex mutex;
    // The decoder captures the semaphores, list and mutex by reference, so the cache is declared
    // after them and destroyed before them.
    ThumbnailCache cache(
        large(),
        [&](const QString &path, DecodeSize size) {
          {
            QMutexLocker lock(&mutex);
            decoded.append(QFileInfo(path).fileName());
          }
          started.release();
          // Holds the decode until the test opens the gate, or for five seconds at most, so a
          // failed check cannot block the worker for good.
          gate.tryAcquire(1, 5000);
          return decodeImageFile(path, size);
        },
        1);
    const auto running = cache.fetch(photo("running.png"));
    // Waits until the first decode is really under way, so the next two requests have to queue
    // behind it.
    QVERIFY(started.tryAcquire(1, 5000));
    const auto gone = cache.fetch(photo("gone.png"));
    const auto kept = cache.fetch(photo("kept.png"));
    cache.withdrawExcept({photo("kept.png")});
    // The running request also ends at once, although its decode is still held at the gate; its
    // caller gets an empty answer.
    QVERIFY(running.isFinished() && gone.isFinished());
    QVERIFY(!running.result().has_value() && !gone.result().has_value());
    QVERIFY(!kept.isFinished());
    gate.release(10);
    QVERIFY(waitForFuture(kept));
    QVERIFY(kept.result().has_value());
    QMutexLocker lock(&mutex);
    // "running.png" had already reached the decoder when it was withdrawn, while "gone.png" was
    // dropped from the queue before its turn.
    QCOMPARE(decoded, QStringList({"running.png", "kept.png"}));
  }

  // An entry write waits for the thumbnails asked after it (the strip's
  // pictures go first), and is still written once they are done.
  void entryWritesGoAfterThumbnails()
  {
    QSemaphore started, gate;
    ThumbnailCache cache(
        large(),
        [&](const QString &path, DecodeSize size) {
          started.release();
          gate.tryAcquire(1, 5000);
          return decodeImageFile(path, size);
        },
        1);
    const QString stored = photo("stored.png");
    // Must equal the version passed to store below, 1600000000000 ms, or the write would be
    // refused instead of delayed.
    QVERIFY(setModifiedSecs(stored, 1600000000));
    const auto first = cache.fetch(photo("first.png"));
    QVERIFY(started.tryAcquire(1, 5000)); // running; the others wait
    const auto write = cache.store(stored, solid(QSize(160, 107), Qt::blue), QSize(600, 400), 1600000000000);
    const auto second = cache.fetch(photo("second.png"));
    // One permit lets only the first decode finish. The second then starts and stops at the gate,
    // which gives a steady moment to check that the earlier write is still waiting.
    gate.release(1);
    QVERIFY(waitForFuture(first));
    QVERIFY(started.tryAcquire(1, 5000)); // the second thumbnail, before the write
    QVERIFY(!write.isFinished());
    QVERIFY(!QFileInfo::exists(entryFor(stored)));
    // Ends the second decode, after which nothing stands before the write.
    gate.release(1);
    QVERIFY(waitForFuture(second));
    QVERIFY(waitForFuture(write));
    QVERIFY(write.result());
    QVERIFY(QFileInfo::exists(entryFor(stored)));
  }
};

QZ_TEST_MAIN(TestThumbnailCache)
#include "tst_thumbnail_cache.moc"
