// Answers of parallel reads handed on in the order the reads were asked: an
// early answer waits for those asked before it, a dropped read holds back
// nobody and never lands, and a read slower than the patience is passed
// over and lands whenever it comes.

#include "support/isolated_test_main.h"

#include "services/folders/landing_order.h"

#include <QTest>

class TestLandingOrder : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void landsInTheOrderAsked_data()
  {
    QTest::addColumn<int>("reads");       // asked first, tickets 1 … reads in order
    QTest::addColumn<QStringList>("steps"); // "arrive N", "drop N", "wait" (twice the patience)
    QTest::addColumn<QList<int>>("landed");
    QTest::newRow("answers in order") << 3 << QStringList{"arrive 1", "arrive 2", "arrive 3"} << QList<int>{1, 2, 3};
    QTest::newRow("an early answer waits for the one before")
        << 3 << QStringList{"arrive 3", "arrive 2", "arrive 1"} << QList<int>{1, 2, 3};
    QTest::newRow("a dropped read holds back nobody and never lands")
        << 3 << QStringList{"arrive 2", "arrive 3", "drop 1", "arrive 1"} << QList<int>{2, 3};
    QTest::newRow("a dropped answer that came never lands")
        << 2 << QStringList{"arrive 1", "arrive 2", "drop 2"} << QList<int>{1, 2};
    QTest::newRow("a slow read is passed over, then lands when it comes")
        << 3 << QStringList{"arrive 2", "wait", "arrive 3", "arrive 1"} << QList<int>{2, 3, 1};
    QTest::newRow("a slow read dropped never lands")
        << 2 << QStringList{"arrive 2", "wait", "drop 1", "arrive 1"} << QList<int>{2};
    QTest::newRow("the patience counts from the ask: a quick one is waited for")
        << 2 << QStringList{"arrive 2", "arrive 1"} << QList<int>{1, 2};
  }
  void landsInTheOrderAsked()
  {
    QFETCH(int, reads);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, landed);
    constexpr std::chrono::milliseconds kPatience{50};
    LandingOrder order(kPatience);
    QList<quint64> tickets;
    for (int i = 0; i < reads; ++i)
      tickets << order.ask();
    QList<int> seen;
    for (const QString &step : std::as_const(steps)) {
      if (step == "wait") {
        QTest::qWait(int(2 * kPatience.count()));
        continue;
      }
      const int read = step.section(' ', 1).toInt();
      if (step.startsWith("arrive"))
        order.arrived(tickets.at(read - 1), [&seen, read] { seen << read; });
      else
        order.drop(tickets.at(read - 1));
    }
    QCOMPARE(seen, landed);
    QTest::qWait(int(2 * kPatience.count())); // nothing more lands later
    QCOMPARE(seen, landed);
  }

  // A landing that asks for another read (a caller asking again) neither
  // breaks the order nor is lost.
  void landingMayAskAgain()
  {
    LandingOrder order(std::chrono::milliseconds(1000));
    QList<int> seen;
    const quint64 first = order.ask();
    const quint64 second = order.ask();
    quint64 third = 0;
    order.arrived(second, [&] { seen << 2; });
    order.arrived(first, [&] {
      seen << 1;
      third = order.ask();
      order.arrived(third, [&] { seen << 3; });
    });
    QCOMPARE(seen, (QList<int>{1, 2, 3}));
  }
};

QZ_TEST_MAIN(TestLandingOrder)
#include "tst_landing_order.moc"
