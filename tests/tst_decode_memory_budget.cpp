// Decodes in flight share one memory budget: the rules of who may start,
// waiting and release across threads, and real decodes reserving the size
// their file declares before they allocate it.

#include "support/isolated_test_main.h"

#include "services/decode/decode_memory_budget.h"
#include "services/decode/image_decode.h"

#include <QFuture>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <thread>

Q_DECLARE_METATYPE(DecodeUse)
Q_DECLARE_METATYPE(DecodeSize)

namespace {

constexpr qint64 kMiB = 1024 * 1024;

/// True when the future is still running after a moment long enough for any
/// of these small jobs to end had it not been kept waiting.
template <typename T> bool stillWaiting(const QFuture<T> &future)
{
  QTest::qWait(500);
  return !future.isFinished();
}

} // namespace

class TestDecodeMemoryBudget : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void decisionTable_data()
  {
    QTest::addColumn<qint64>("held");
    QTest::addColumn<qint64>("thumbnailsHeld");
    QTest::addColumn<int>("picturesWaiting");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<DecodeUse>("use");
    QTest::addColumn<bool>("granted");
    // Budget 100 in every row.
    const auto picture = DecodeUse::Picture;
    const auto thumbnail = DecodeUse::Thumbnail;
    QTest::newRow("alone, far over the budget") << 0LL << 0LL << 0 << 5000LL << picture << true;
    QTest::newRow("a thumbnail alone, over half") << 0LL << 0LL << 0 << 80LL << thumbnail << true;
    QTest::newRow("picture fits beside others") << 60LL << 20LL << 0 << 40LL << picture << true;
    QTest::newRow("picture would pass the budget") << 60LL << 0LL << 0 << 41LL << picture << false;
    QTest::newRow("picture ignores pictures waiting") << 10LL << 0LL << 3 << 50LL << picture << true;
    QTest::newRow("thumbnail fits in its half") << 30LL << 30LL << 0 << 20LL << thumbnail << true;
    QTest::newRow("thumbnails past their half") << 30LL << 30LL << 0 << 21LL << thumbnail << false;
    QTest::newRow("thumbnail behind a waiting picture") << 10LL << 10LL << 1 << 1LL << thumbnail << false;
    QTest::newRow("thumbnail alone, a picture waiting") << 0LL << 0LL << 1 << 1LL << thumbnail << false;
    QTest::newRow("thumbnail in half, budget full") << 90LL << 10LL << 0 << 20LL << thumbnail << false;
    QTest::newRow("nothing asked") << 100LL << 0LL << 0 << 0LL << picture << true;
  }
  void decisionTable()
  {
    QFETCH(qint64, held);
    QFETCH(qint64, thumbnailsHeld);
    QFETCH(int, picturesWaiting);
    QFETCH(qint64, bytes);
    QFETCH(DecodeUse, use);
    QFETCH(bool, granted);
    const DecodeBudgetState state{100, held, thumbnailsHeld, picturesWaiting};
    QCOMPARE(mayReserve(state, bytes, use), granted);
  }

  void budgetScalesWithTheMachine_data()
  {
    QTest::addColumn<qint64>("physical");
    QTest::addColumn<qint64>("budget");
    QTest::newRow("unknown") << 0LL << 384 * kMiB;
    QTest::newRow("4 GiB") << 4096 * kMiB << 384 * kMiB;
    QTest::newRow("24 GiB") << 24576 * kMiB << 768 * kMiB;
    QTest::newRow("128 GiB") << 131072 * kMiB << 1024 * kMiB;
  }
  void budgetScalesWithTheMachine()
  {
    QFETCH(qint64, physical);
    QFETCH(qint64, budget);
    QCOMPARE(decodeBudgetFor(physical), budget);
  }

  // A reservation that does not fit waits on its thread until room is given
  // back; a waiting picture goes before a thumbnail asked after it.
  void waitersGoInTurn()
  {
    DecodeMemoryBudget budget(100);
    auto first = std::make_unique<DecodeMemoryBudget::Reservation>(budget.reserve(30, DecodeUse::Thumbnail));
    std::atomic<int> order{0};
    std::atomic<int> pictureTurn{0}, thumbnailTurn{0};
    QFuture<void> picture = QtConcurrent::run([&] {
      const auto held = budget.reserve(95, DecodeUse::Picture); // no room beside it for the thumbnail
      pictureTurn = ++order;
    });
    // Each asks once the one before waits: a loaded machine may start a
    // thread late.
    QVERIFY(QTest::qWaitFor([&] { return budget.waiting() == 1; }, 10000));
    QVERIFY(stillWaiting(picture));
    QFuture<void> thumbnail = QtConcurrent::run([&] {
      const auto held = budget.reserve(10, DecodeUse::Thumbnail); // would fit: 40 <= 50
      thumbnailTurn = ++order;
    });
    QVERIFY(QTest::qWaitFor([&] { return budget.waiting() == 2 || thumbnail.isFinished(); }, 10000));
    QVERIFY(stillWaiting(thumbnail));
    first.reset();
    QVERIFY(QTest::qWaitFor([&] { return picture.isFinished() && thumbnail.isFinished(); }, 5000));
    QCOMPARE(pictureTurn.load(), 1);
    QCOMPARE(thumbnailTurn.load(), 2);
    QCOMPARE(budget.held(), 0);
    QCOMPARE(budget.waiting(), 0);
    QVERIFY2(budget.peakHeld() == 95, // never 30 + 95, never 95 + 10
             qPrintable(QString::number(budget.peakHeld())));
  }

  // The program's decodes reserve what their file declares, before reading
  // the pixels: with the budget all but taken, a small file still decodes,
  // a large one waits until room is given back. A decode that scales as it
  // reads (JPEG, common PNGs) reserves only the scaled size.
  void realDecodesWaitForRoom_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<DecodeSize>("size");
    QTest::addColumn<bool>("waits");
    QTest::newRow("small PNG") << "small.png" << DecodeSize::full() << false;
    QTest::newRow("large PNG") << "large.png" << DecodeSize::full() << true;
    // A common PNG is reduced as it is read; a palette one is read whole first.
    QTest::newRow("large PNG to a thumbnail") << "large.png" << DecodeSize::toWidth(160) << false;
    QTest::newRow("large palette PNG to a thumbnail") << "palette.png" << DecodeSize::toWidth(160) << true;
    QTest::newRow("large JPEG in full") << "large.jpg" << DecodeSize::full() << true;
    QTest::newRow("large JPEG scaled by its decoder")
        << "large.jpg" << DecodeSize::withinBox(QSize(256, 256)) << false;
  }
  void realDecodesWaitForRoom()
  {
    QFETCH(QString, file);
    QFETCH(DecodeSize, size);
    QFETCH(bool, waits);
    QTemporaryDir dir;
    QImage large(1024, 1024, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    QVERIFY(large.save(dir.filePath("large.png")));
    QVERIFY(large.save(dir.filePath("large.jpg")));
    QVERIFY(large.convertToFormat(QImage::Format_Indexed8).save(dir.filePath("palette.png")));
    QVERIFY(large.copy(0, 0, 64, 64).save(dir.filePath("small.png")));

    DecodeMemoryBudget &shared = decodeMemoryBudget();
    QCOMPARE(shared.held(), 0);
    // 2 MiB left: a 64 x 64 or 256 x 256 decode fits, 1024 x 1024 does not.
    auto taken = std::make_unique<DecodeMemoryBudget::Reservation>(
        shared.reserve(shared.budget() - 2 * kMiB, DecodeUse::Picture));
    const QString path = dir.filePath(file);
    QFuture<DecodedImage> decode = QtConcurrent::run([path, size] { return decodeImageFile(path, size); });
    if (waits)
      QVERIFY(stillWaiting(decode));
    else
      QVERIFY(QTest::qWaitFor([&] { return decode.isFinished(); }, 5000));
    taken.reset();
    QVERIFY(QTest::qWaitFor([&] { return decode.isFinished(); }, 10000));
    QVERIFY(!decode.result().image.isNull());
    QCOMPARE(shared.held(), 0);
  }
};

QZ_TEST_MAIN(TestDecodeMemoryBudget)
#include "tst_decode_memory_budget.moc"
