// A decode that is withdrawn while it runs stops within a few reads: large
// real files of every format the program reads through a device are decoded
// on a thread, their token is withdrawn part way, and the decode must end
// soon after, answering "withdrawn" (never a picture, never a failure). A
// decode left alone still gives the whole picture, and a decode waiting for
// memory gives up its wait.

#include "support/isolated_test_main.h"

#include "services/decode/decode_memory_budget.h"
#include "services/decode/image_decode.h"
#include "services/decode/image_limits.h"

#include <QElapsedTimer>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

#include <pthread.h>
#include <time.h>

Q_DECLARE_METATYPE(DecodeSize)

namespace {

/// Processor time of the calling thread, in milliseconds.
qint64 threadCpuMs()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

qint64 cpuMsOf(clockid_t clock)
{
  timespec now{};
  clock_gettime(clock, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

/// A GIF of image (at most 256 colours) written with literal codes only,
/// a clear code every 254 of them so the code width stays 9 bits: large,
/// simple, and read by Qt's GIF reader like any other.
QByteArray literalGif(const QImage &indexed)
{
  QByteArray gif("GIF89a");
  const auto put16 = [&gif](int value) {
    gif.append(char(value & 0xFF));
    gif.append(char(value >> 8));
  };
  put16(indexed.width());
  put16(indexed.height());
  gif.append(char(0xF7)); // a global table of 256 colours
  gif.append('\0');
  gif.append('\0');
  for (int i = 0; i < 256; ++i) {
    const QRgb colour = i < indexed.colorCount() ? indexed.color(i) : 0;
    gif.append(char(qRed(colour)));
    gif.append(char(qGreen(colour)));
    gif.append(char(qBlue(colour)));
  }
  gif.append(',');
  put16(0);
  put16(0);
  put16(indexed.width());
  put16(indexed.height());
  gif.append('\0');
  gif.append(char(8)); // minimum code size
  QByteArray codes;
  quint32 bits = 0;
  int count = 0;
  const auto emit = [&](int code) {
    bits |= quint32(code) << count;
    count += 9;
    while (count >= 8) {
      codes.append(char(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  int sinceClear = 254;
  for (int y = 0; y < indexed.height(); ++y) {
    const uchar *line = indexed.constScanLine(y);
    for (int x = 0; x < indexed.width(); ++x) {
      if (sinceClear == 254) {
        emit(256);
        sinceClear = 0;
      }
      emit(line[x]);
      ++sinceClear;
    }
  }
  emit(257);
  if (count > 0)
    codes.append(char(bits & 0xFF));
  for (qsizetype at = 0; at < codes.size(); at += 255) {
    const qsizetype block = std::min<qsizetype>(255, codes.size() - at);
    gif.append(char(block));
    gif.append(codes.constData() + at, block);
  }
  gif.append('\0');
  gif.append(';');
  return gif;
}

QString fixture(const QString &name, const char *format, int quality = -1)
{
  const QString path = testenv::root() + "/large/" + name;
  if (QFileInfo::exists(path))
    return path;
  QDir().mkpath(testenv::root() + "/large");
  QImage image = testenv::detailedImage(4000, 3000);
  if (QByteArray(format) == "gif" || name.startsWith("palette"))
    image = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  if (QByteArray(format) == "gif") {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(literalGif(image)) < 0)
      qWarning() << "could not write" << path;
    return path;
  }
  QImageWriter writer(path, format);
  writer.setQuality(quality);
  writer.setCompression(1);
  if (!writer.write(image))
    qWarning() << "could not write" << path << writer.errorString();
  return path;
}

} // namespace

class TestImageDecodeWithdrawal : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() { raiseImageAllocationLimit(); }

  void withdrawnWhileDecodingStopsSoon_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<DecodeSize>("size");
    // True where the reading is the decode, or the decode looks at the token
    // between rows (the JPEG road): it ends at the next read or row. A
    // palette PNG through Qt's reader and a GIF end late at times (a GIF up
    // to a third of a decode after it, under the sanitizers). Those end at
    // their own pace, answering "withdrawn" before any conversion, and only
    // that is checked.
    QTest::addColumn<bool>("stopsAtTheNextRead");
    const DecodeSize screen = DecodeSize::withinBox(QSize(1920, 1080));
    QTest::newRow("png, the common road") << fixture("plain.png", "png") << DecodeSize::full() << true;
    QTest::newRow("png, the common road, to the screen") << fixture("plain.png", "png") << screen << true;
    QTest::newRow("bmp") << fixture("old.bmp", "bmp") << DecodeSize::full() << true;
    QTest::newRow("gif") << fixture("anim.gif", "gif") << DecodeSize::full() << false;
    QTest::newRow("png through Qt (palette)") << fixture("palette.png", "png") << DecodeSize::full() << false;
    QTest::newRow("jpeg") << fixture("photo.jpg", "jpeg", 95) << DecodeSize::full() << true;
    QTest::newRow("jpeg, to the screen") << fixture("photo.jpg", "jpeg", 95) << screen << true;
  }
  void withdrawnWhileDecodingStopsSoon()
  {
    QFETCH(QString, path);
    QFETCH(DecodeSize, size);
    QFETCH(bool, stopsAtTheNextRead);
    // Processor time of the decoding thread, not the wall clock: other
    // processes on the machine would stretch both halves unevenly.
    const qint64 wholeStart = threadCpuMs();
    const DecodedImage whole = decodeImageFileUntil(path, size, CancelToken());
    const qint64 wholeMs = std::max<qint64>(1, threadCpuMs() - wholeStart);
    QVERIFY(!whole.image.isNull());
    QVERIFY(!whole.withdrawn);

    // Withdrawn 40 % of the way in: the rest would take 60 % of a decode.
    CancelToken token;
    std::atomic<bool> clockKnown{false};
    std::atomic<qint64> startedAt{-1}, endedAt{-1};
    clockid_t decodeClock{};
    QFuture<DecodedImage> decode =
        QtConcurrent::run([path, size, token, &decodeClock, &clockKnown, &startedAt, &endedAt] {
          pthread_getcpuclockid(pthread_self(), &decodeClock);
          startedAt = threadCpuMs();
          clockKnown = true;
          DecodedImage decoded = decodeImageFileUntil(path, size, token);
          endedAt = threadCpuMs();
          return decoded;
        });
    QVERIFY(QTest::qWaitFor([&] { return clockKnown.load(); }, 5000));
    const qint64 withdrawAt = wholeMs * 4 / 10;
    while (!decode.isFinished() && cpuMsOf(decodeClock) - startedAt < withdrawAt)
      QThread::usleep(500);
    const bool ranToTheMark = !decode.isFinished();
    const qint64 withdrawnAt = ranToTheMark ? cpuMsOf(decodeClock) - startedAt : -1;
    token.withdraw();
    decode.waitForFinished();
    QVERIFY2(ranToTheMark, "the decode ended before it was withdrawn: the file is too small");
    const DecodedImage decoded = decode.result();
    const qint64 afterWithdrawal = endedAt - startedAt - withdrawnAt;
    qInfo("whole decode %lld ms of processor time; withdrawn at %lld ms, ended %lld ms later", wholeMs,
          withdrawnAt, afterWithdrawal);
    QVERIFY(decoded.withdrawn);
    QVERIFY(decoded.image.isNull());
    if (stopsAtTheNextRead) {
      // Left alone, the rest would take 60 % of a decode; a third leaves room
      // for the reader's last chunk and what it frees.
      const qint64 bound = std::max<qint64>(20, wholeMs / 3);
      QVERIFY2(afterWithdrawal <= bound,
               qPrintable(QStringLiteral("%1 ms after its withdrawal").arg(afterWithdrawal)));
    }
  }

  // A decode that waits for memory gives up its wait when withdrawn, and
  // holds nothing afterwards.
  void withdrawnWhileWaitingForMemory()
  {
    const QString path = fixture("plain.png", "png");
    DecodeMemoryBudget &shared = decodeMemoryBudget();
    QCOMPARE(shared.held(), 0);
    auto taken = std::make_unique<DecodeMemoryBudget::Reservation>(
        shared.reserve(shared.budget(), DecodeUse::Picture));
    CancelToken token;
    QFuture<DecodedImage> decode = QtConcurrent::run(
        [path, token] { return decodeImageFileUntil(path, DecodeSize::full(), token); });
    QVERIFY(QTest::qWaitFor([&] { return shared.waiting() == 1; }, 10000));
    QElapsedTimer clock;
    clock.start();
    token.withdraw();
    QVERIFY(QTest::qWaitFor([&] { return decode.isFinished(); }, 5000));
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(decode.result().withdrawn);
    QCOMPARE(shared.waiting(), 0);
    taken.reset();
    QCOMPARE(shared.held(), 0);
  }

  // Withdrawn before it starts: nothing is read.
  void withdrawnBeforeItStarts()
  {
    CancelToken token;
    token.withdraw();
    const DecodedImage decoded = decodeImageFileUntil(fixture("plain.png", "png"), DecodeSize::full(), token);
    QVERIFY(decoded.withdrawn);
    QVERIFY(decoded.image.isNull());
    QCOMPARE(decoded.fileFailure, FileFailure::None);
  }
};

QZ_TEST_MAIN(TestImageDecodeWithdrawal)
#include "tst_image_decode_withdrawal.moc"
