// The strip's thumbnails: small files decoded through the loader, large ones
// through the disk cache (written once, read back on the next visit without
// decoding, a bad entry replaced), repeats answered from memory, and requests
// scrolled out of view withdrawn from both roads. The converter's own PNGs
// never enter the shared cache.

#include "support/isolated_test_main.h"

#include "services/conversion/converter_platform.h"
#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "services/thumbnails/thumbnail_cache.h"
#include "services/thumbnails/thumbnail_provider.h"

#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QSemaphore>

#include <memory>

namespace {

using testenv::waitForFuture;

/// The real decoder, recording the files it decodes; when gated, each decode
/// waits until the test opens the gate (a few seconds at most).
struct Recorder
{
  bool gated = false;
  QSemaphore started;
  QSemaphore open;
  QMutex mutex;
  QStringList names;

  DecodedImage decode(const QString &path, DecodeSize size)
  {
    {
      QMutexLocker lock(&mutex);
      names.append(QFileInfo(path).fileName());
    }
    started.release();
    if (gated)
      open.tryAcquire(1, 5000);
    return decodeImageFile(path, size);
  }
  QStringList decoded()
  {
    QMutexLocker lock(&mutex);
    return names;
  }
};

/// A provider over a loader of two threads and a disk cache in folder, each
/// decoding through a recorder of its own.
struct Rig
{
  Recorder loaderDecodes;
  Recorder diskDecodes;
  ImageLoader loader{[this](const QString &path, DecodeSize size) { return loaderDecodes.decode(path, size); },
                     2};
  ThumbnailCache disk;
  ThumbnailProvider provider{loader, disk};

  Rig(const QString &folder, qint64 largeFrom, bool gated = false)
      : disk(folder, [this](const QString &path, DecodeSize size) { return diskDecodes.decode(path, size); }, 1)
  {
    loaderDecodes.gated = diskDecodes.gated = gated;
    provider.setLargeSourceBytes(largeFrom);
  }
  ~Rig()
  {
    loaderDecodes.open.release(1000);
    diskDecodes.open.release(1000);
  }
};

QByteArray readAll(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ThumbnailSource sourceOf(const QString &path)
{
  const QFileInfo info(path);
  return {thumbnailUri(path), info.lastModified().toSecsSinceEpoch(), info.size()};
}

enum class BadEntry { Truncated, WrongMTime, NotPng };

} // namespace

class TestThumbnailProvider : public QObject
{
  Q_OBJECT

  int m_case = 0;
  QString m_root;

  QString large() const { return m_root + "/cache/thumbnails/large"; }
  QString entryFor(const QString &path) const
  {
    return large() + u'/' + thumbnailFileName(thumbnailUri(path));
  }
  /// A plain picture; its file grows with its size.
  QString photo(const QString &name, QSize size, QColor colour) const
  {
    const QString path = m_root + "/photos/" + name;
    return testenv::writeImage(path, size.width(), size.height(), colour) ? path : QString();
  }

private Q_SLOTS:
  void init()
  {
    m_root = testenv::root() + QStringLiteral("/case%1").arg(++m_case);
    QVERIFY(QDir().mkpath(m_root));
  }

  void smallFilesAreDecodedLargeOnesGoThroughTheDisk()
  {
    const QString small = photo("small.png", QSize(320, 240), Qt::red);
    const QString big = photo("big.png", QSize(1280, 960), Qt::blue);
    const qint64 smallBytes = QFileInfo(small).size(), bigBytes = QFileInfo(big).size();
    QVERIFY(smallBytes < bigBytes);
    Rig rig(large(), (smallBytes + bigBytes) / 2);

    const auto fromLoader = rig.provider.thumbnail(small);
    const auto fromDisk = rig.provider.thumbnail(big);
    QVERIFY(waitForFuture(fromLoader));
    QVERIFY(waitForFuture(fromDisk));
    QCOMPARE(fromLoader.result().image.size(), QSize(160, 120));
    QCOMPARE(fromDisk.result().image.size(), QSize(160, 120));
    QCOMPARE(fromLoader.result().image.pixelColor(80, 60), QColor(Qt::red));
    QCOMPARE(fromDisk.result().image.pixelColor(80, 60), QColor(Qt::blue));
    QCOMPARE(fromDisk.result().fullSize, QSize(1280, 960));
    QCOMPARE(rig.loaderDecodes.decoded(), QStringList{"small.png"});
    QCOMPARE(rig.diskDecodes.decoded(), QStringList{"big.png"});
    QVERIFY(!QFileInfo::exists(entryFor(small)));
    QVERIFY(decodeThumbnail(readAll(entryFor(big)), sourceOf(big)).has_value());

    // Scrolling back: both answered once their files' facts are read,
    // nothing decoded again.
    const auto again = rig.provider.thumbnail(big);
    const auto smallAgain = rig.provider.thumbnail(small);
    QVERIFY(waitForFuture(again));
    QVERIFY(waitForFuture(smallAgain));
    QCOMPARE(again.result().image.size(), QSize(160, 120));
    QCOMPARE(smallAgain.result().image.size(), QSize(160, 120));
    QVERIFY(rig.provider.cachedBytes() > 0);
    QCOMPARE(rig.loaderDecodes.decoded().size() + rig.diskDecodes.decoded().size(), 2);

    // A missing file or a folder fails on both roads, decoding nothing.
    for (const QString &path : {m_root + "/photos/missing.png", m_root + "/photos"}) {
      const auto none = rig.provider.thumbnail(path);
      QVERIFY(waitForFuture(none));
      QVERIFY(none.result().image.isNull());
      QVERIFY(!none.result().withdrawn);
    }
    QCOMPARE(rig.loaderDecodes.decoded().size() + rig.diskDecodes.decoded().size(), 2);

    // A large file changed since its picture was kept is fetched again.
    QTest::qWait(20); // a later modification time
    QVERIFY(testenv::writeImage(big, 1280, 960, Qt::yellow));
    const auto changed = rig.provider.thumbnail(big);
    QVERIFY(waitForFuture(changed));
    QCOMPARE(changed.result().image.pixelColor(80, 60), QColor(Qt::yellow));
    QCOMPARE(rig.diskDecodes.decoded(), QStringList({"big.png", "big.png"}));
  }

  void aSecondVisitReadsTheDiskWithoutDecoding()
  {
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    QStringList paths;
    for (int i = 0; i < colours.size(); ++i)
      paths << photo(QStringLiteral("%1.png").arg(i), QSize(800, 600), colours.at(i));
    {
      Rig firstVisit(large(), 1);
      for (const QString &path : paths)
        QVERIFY(waitForFuture(firstVisit.provider.thumbnail(path)));
      QCOMPARE(firstVisit.diskDecodes.decoded().size(), 3);
    }
    Rig secondVisit(large(), 1);
    for (int i = 0; i < paths.size(); ++i) {
      const auto answer = secondVisit.provider.thumbnail(paths.at(i));
      QVERIFY(waitForFuture(answer));
      QCOMPARE(answer.result().image.size(), QSize(160, 120));
      QCOMPARE(answer.result().image.pixelColor(80, 60), colours.at(i));
    }
    QCOMPARE(secondVisit.diskDecodes.decoded(), QStringList());
    QCOMPARE(secondVisit.loaderDecodes.decoded(), QStringList());
  }

  void badEntryIsIgnoredAndRewritten_data()
  {
    QTest::addColumn<BadEntry>("bad");
    QTest::newRow("truncated") << BadEntry::Truncated;
    QTest::newRow("wrong Thumb::MTime") << BadEntry::WrongMTime;
    QTest::newRow("not a PNG") << BadEntry::NotPng;
  }
  void badEntryIsIgnoredAndRewritten()
  {
    QFETCH(BadEntry, bad);
    const QString path = photo("photo.png", QSize(800, 600), Qt::red);
    QVERIFY(QDir().mkpath(large()));
    QVERIFY(QFile::setPermissions(m_root + "/cache/thumbnails",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(large(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ThumbnailSource source = sourceOf(path);
    QImage blue(256, 192, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QByteArray valid = encodeThumbnail(blue, source, QSize(800, 600));
    switch (bad) {
    case BadEntry::Truncated: QVERIFY(testenv::writeFile(entryFor(path), valid.left(valid.size() / 2))); break;
    case BadEntry::WrongMTime:
      --source.modifiedSecs;
      QVERIFY(testenv::writeFile(entryFor(path), encodeThumbnail(blue, source, QSize(800, 600))));
      ++source.modifiedSecs;
      break;
    case BadEntry::NotPng: QVERIFY(testenv::writeFile(entryFor(path), "GIF89a, not a thumbnail")); break;
    }

    Rig rig(large(), 1);
    const auto answer = rig.provider.thumbnail(path);
    QVERIFY(waitForFuture(answer));
    QCOMPARE(answer.result().image.pixelColor(80, 60), QColor(Qt::red)); // from the file, not the entry
    QCOMPARE(rig.diskDecodes.decoded(), QStringList{"photo.png"});
    const auto rewritten = decodeThumbnail(readAll(entryFor(path)), source);
    QVERIFY(rewritten.has_value());
    QCOMPARE(rewritten->image.pixelColor(10, 10), QColor(Qt::red));
  }

  void diskFetchesWaitForThePictureOnScreen()
  {
    const QString shown = photo("shown.png", QSize(64, 48), Qt::green);
    const QString big = photo("big.png", QSize(1280, 960), Qt::blue);
    const QString gone = photo("gone.png", QSize(1280, 960), Qt::red);
    Rig rig(large(), 1, true);
    const auto current = rig.loader.load(shown, DecodeSize::full(), DecodePriority::Current);
    QVERIFY(rig.loaderDecodes.started.tryAcquire(1, 5000));
    const auto thumb = rig.provider.thumbnail(big);
    const auto withdrawn = rig.provider.thumbnail(gone);
    QTest::qWait(50); // their facts read
    rig.provider.withdrawExcept({big});
    QTest::qWait(300);
    QCOMPARE(rig.diskDecodes.started.available(), 0); // parked while the picture decodes
    rig.loaderDecodes.open.release(1);
    rig.diskDecodes.open.release(100);
    QVERIFY(waitForFuture(current));
    QVERIFY(waitForFuture(thumb));
    QCOMPARE(thumb.result().image.pixelColor(10, 10), QColor(Qt::blue));
    QVERIFY(withdrawn.isFinished() && withdrawn.result().withdrawn);
    QCOMPARE(rig.diskDecodes.decoded(), QStringList({"big.png"})); // the withdrawn one never started
  }

  void withdrawnRequestsEndAtOnceOnBothRoads()
  {
    QStringList small, big;
    for (int i = 0; i < 3; ++i) {
      small << photo(QStringLiteral("s%1.png").arg(i), QSize(64, 48), Qt::red);
      big << photo(QStringLiteral("b%1.png").arg(i), QSize(1280, 960), Qt::blue);
    }
    Rig rig(large(), (QFileInfo(small.first()).size() + QFileInfo(big.first()).size()) / 2, true);

    const auto s0 = rig.provider.thumbnail(small.at(0));
    QTRY_COMPARE(rig.loaderDecodes.started.available(), 1); // running; the next ones wait
    const auto s1 = rig.provider.thumbnail(small.at(1));
    const auto s2 = rig.provider.thumbnail(small.at(2));
    const auto b0 = rig.provider.thumbnail(big.at(0));
    QTRY_COMPARE(rig.diskDecodes.started.available(), 1);
    const auto b1 = rig.provider.thumbnail(big.at(1));
    const auto b2 = rig.provider.thumbnail(big.at(2));
    QTest::qWait(50); // their facts read: queued in the loader and the disk cache

    rig.provider.withdrawExcept({small.at(2), big.at(2)});
    for (const auto &gone : {s0, s1, b0, b1}) {
      QVERIFY(gone.isFinished());
      QVERIFY(gone.result().withdrawn);
      QVERIFY(gone.result().image.isNull());
    }
    QVERIFY(!s2.isFinished() && !b2.isFinished());
    rig.loaderDecodes.open.release(100);
    rig.diskDecodes.open.release(100);
    QVERIFY(waitForFuture(s2));
    QVERIFY(waitForFuture(b2));
    QCOMPARE(s2.result().image.pixelColor(10, 10), QColor(Qt::red));
    QCOMPARE(b2.result().image.pixelColor(10, 10), QColor(Qt::blue));
    // Withdrawn while waiting: never decoded.
    QCOMPARE(rig.loaderDecodes.decoded(), QStringList({"s0.png", "s2.png"}));
    QCOMPARE(rig.diskDecodes.decoded(), QStringList({"b0.png", "b2.png"}));
    // The answer of a running decode withdrawn meanwhile is not kept in
    // memory: asked again, it comes from the disk cache anew.
    QTest::qWait(50);
    const qint64 kept = rig.provider.cachedBytes();
    const auto b0Again = rig.provider.thumbnail(big.at(0));
    QVERIFY(waitForFuture(b0Again));
    QCOMPARE(b0Again.result().image.pixelColor(10, 10), QColor(Qt::blue));
    QVERIFY(rig.provider.cachedBytes() > kept);
  }

  // A large picture in the converter's cache folder is ours: decoded by the
  // loader at the strip's width, no entry in the shared folder; the same
  // picture elsewhere goes through the disk cache.
  void convertedPicturesNeverEnterTheSharedCache_data()
  {
    QTest::addColumn<bool>("inConverterFolder");
    QTest::newRow("a converted picture") << true;
    QTest::newRow("a photo of the user") << false;
  }

  void convertedPicturesNeverEnterTheSharedCache()
  {
    QFETCH(bool, inConverterFolder);
    const QString cache = m_root + "/cache-root/QUELT ZALB/cache";
    QVERIFY(QDir().mkpath(cache));
    const QString path = inConverterFolder ? cache + "/0123abcd.png" : m_root + "/photos/photo.png";
    QVERIFY(testenv::writeImage(path, 1280, 960, Qt::green));
    WicConverter converter(WorkerCommand{}, cache, QString());
    Rig rig(large(), 1024);
    rig.provider.attachConverter(converter);
    const auto answer = rig.provider.thumbnail(path);
    QVERIFY(waitForFuture(answer));
    QCOMPARE(answer.result().image.size(), QSize(160, 120));
    QCOMPARE(answer.result().image.pixelColor(80, 60), QColor(Qt::green));
    QCOMPARE(QFileInfo::exists(entryFor(path)), !inConverterFolder);
    QCOMPARE(rig.diskDecodes.decoded().isEmpty(), inConverterFolder);
    QCOMPARE(rig.loaderDecodes.decoded().isEmpty(), !inConverterFolder);
  }

  // A HEIC in the strip, end to end with the real tools: its thumbnail is
  // the small PNG heif-thumbnailer made, decoded at the strip's width, and
  // nothing at all is written to the shared folder.
  void heicThumbnailEndToEndWritesNoSharedEntry()
  {
    const QString encoder = QStandardPaths::findExecutable("heif-enc");
    const QString thumbnailer = heifThumbnailerPath(QCoreApplication::applicationDirPath());
    if (encoder.isEmpty() || thumbnailer.isEmpty())
      QSKIP("needs heif-enc (libheif-examples) and heif-thumbnailer");
    // Varied pixels, so that even its small PNG is more than a few bytes.
    QVERIFY(QDir().mkpath(m_root + "/photos"));
    const QString png = m_root + "/photos/source.png";
    QImage picture(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    QVERIFY(picture.save(png));
    const QString heic = m_root + "/photos/photo.heic";
    QProcess encode;
    encode.start(encoder, {png, "-o", heic});
    QVERIFY(encode.waitForFinished(30000));
    QCOMPARE(encode.exitCode(), 0);
    const QString cache = m_root + "/cache-root/QUELT ZALB/cache";
    WicConverter converter(WorkerCommand{"/bin/cat", {}}, cache, QString());
    converter.setHeifThumbnailer(thumbnailer);
    Rig rig(large(), 1024); // every picture counts as large
    rig.provider.attachConverter(converter);

    const auto converted = converter.displayPath(heic, ConversionPriority::Thumbnail);
    QVERIFY(waitForFuture(converted));
    const std::optional<QString> display = converted.result();
    QVERIFY(display.has_value());
    QVERIFY(display->startsWith(cache + u'/'));
    QVERIFY(QFileInfo(*display).size() > 1024);
    const auto answer = rig.provider.thumbnail(*display);
    QVERIFY(waitForFuture(answer));
    QCOMPARE(answer.result().image.size(), QSize(160, 120));
    QVERIFY(rig.diskDecodes.decoded().isEmpty());
    QVERIFY(QDir(large()).isEmpty());
  }

  // Scrolling the strip withdraws the conversions of the thumbnails no
  // longer in view, with the provider's own requests.
  void withdrawingAlsoWithdrawsConversions()
  {
    const QString hanging = m_root + "/bin/heif-thumbnailer";
    QVERIFY(QDir().mkpath(m_root + "/bin"));
    QVERIFY(testenv::writeFile(hanging, "#!/bin/sh\nexec sleep 60\n"));
    QVERIFY(QFile::setPermissions(hanging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString heic = m_root + "/photos/one.heic";
    QVERIFY(testenv::writeFile(heic, "not really a HEIC: the thumbnailer never reads it"));
    WicConverter converter(WorkerCommand{"/bin/cat", {}}, m_root + "/cache-root/QUELT ZALB/cache", QString());
    converter.setHeifThumbnailer(hanging);
    Rig rig(large(), 1024);
    rig.provider.attachConverter(converter);
    const auto converting = converter.displayPath(heic, ConversionPriority::Thumbnail);
    QTest::qWait(200);
    QVERIFY(!converting.isFinished());
    rig.provider.withdrawExcept({heic + ".other"});
    QVERIFY(waitForFuture(converting));
    QCOMPARE(converting.result(), std::nullopt);
  }
};

QZ_TEST_MAIN(TestThumbnailProvider)
#include "tst_thumbnail_provider.moc"
