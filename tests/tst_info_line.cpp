// The information line's size and date formats and its assembly, in both
// languages, including the rounding edges and a missing file.

#include "support/isolated_test_main.h"

#include "viewer/info_line.h"

#include <QTest>

Q_DECLARE_METATYPE(InfoFacts)

class TestInfoLine : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void sizeRoundsAtTheUnitBoundaries_data()
  {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("english");
    QTest::newRow("empty file") << qint64(0) << "0 Ko"
                                << "0 KB";
    QTest::newRow("just under half a kilo") << qint64(511) << "0 Ko"
                                            << "0 KB";
    QTest::newRow("half a kilo rounds up") << qint64(512) << "1 Ko"
                                           << "1 KB";
    QTest::newRow("1.5 kilo rounds up") << qint64(1536) << "2 Ko"
                                        << "2 KB";
    QTest::newRow("exactly one mega stays in kilos") << qint64(1048576) << "1024 Ko"
                                                     << "1024 KB";
    QTest::newRow("one byte more is megas") << qint64(1048577) << "1.0 Mo"
                                            << "1.0 MB";
    QTest::newRow("1.25 mega rounds up") << qint64(1310720) << "1.3 Mo"
                                         << "1.3 MB";
    QTest::newRow("just under 1.25 mega") << qint64(1310719) << "1.2 Mo"
                                          << "1.2 MB";
    QTest::newRow("2.4 mega") << qint64(2516582) << "2.4 Mo"
                              << "2.4 MB";
    QTest::newRow("9.96 mega carries") << qint64(10443817) << "10.0 Mo"
                                       << "10.0 MB";
    QTest::newRow("forty gigas") << qint64(40) * 1024 * 1024 * 1024 << "40960.0 Mo"
                                 << "40960.0 MB";
  }
  void sizeRoundsAtTheUnitBoundaries()
  {
    QFETCH(qint64, bytes);
    QFETCH(QString, french);
    QFETCH(QString, english);
    QCOMPARE(sizeText(bytes, true), french);
    QCOMPARE(sizeText(bytes, false), english);
  }

  void dateIsDayMonthYearInLocalTime_data()
  {
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("single digits padded") << QDateTime(QDate(2024, 3, 5), QTime(9, 0)) << "05/03/2024";
    QTest::newRow("two digits") << QDateTime(QDate(1999, 12, 31), QTime(23, 59)) << "31/12/1999";
    QTest::newRow("year not padded") << QDateTime(QDate(987, 7, 14), QTime(12, 0)) << "14/07/987";
    // A moment given in UTC is shown in local time (the tests run in the
    // machine's zone, so the expectation is derived the same way).
    const QDateTime utc(QDate(2024, 1, 1), QTime(0, 30), Qt::UTC);
    QTest::newRow("UTC moment in local time")
        << utc << utc.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy"));
  }
  void dateIsDayMonthYearInLocalTime()
  {
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    QCOMPARE(dateText(moment), expected);
  }

  void lineJoinsTheKnownParts_data()
  {
    const QString dot = QStringLiteral("   \u00B7   ");
    const QDateTime march5(QDate(2024, 3, 5), QTime(10, 0));
    QTest::addColumn<InfoFacts>("facts");
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no image") << InfoFacts{} << true << QString();
    QTest::newRow("everything known")
        << InfoFacts{"/p/photo.jpg", QSize(4032, 3024), 2516582, march5, 2, 12} << true
        << "photo.jpg" + dot + QStringLiteral("4032 \u00D7 3024 px") + dot + "2.4 Mo" + dot + "05/03/2024" +
               dot + "3 / 12";
    QTest::newRow("everything known, English")
        << InfoFacts{"/p/photo.jpg", QSize(4032, 3024), 2516582, march5, 2, 12} << false
        << "photo.jpg" + dot + QStringLiteral("4032 \u00D7 3024 px") + dot + "2.4 MB" + dot + "05/03/2024" +
               dot + "3 / 12";
    QTest::newRow("size not known yet: no px")
        << InfoFacts{"/p/a.png", std::nullopt, 1048576, march5, 0, 1} << false
        << "a.png" + dot + "1024 KB" + dot + "05/03/2024" + dot + "1 / 1";
    QTest::newRow("missing file: 0 and no date")
        << InfoFacts{"/gone/b.png", std::nullopt, 0, std::nullopt, 1, 3} << true
        << "b.png" + dot + "0 Ko" + dot + "2 / 3";
    QTest::newRow("missing file, English") << InfoFacts{"/gone/b.png", std::nullopt, 0, std::nullopt, 1, 3}
                                           << false << "b.png" + dot + "0 KB" + dot + "2 / 3";
  }
  void lineJoinsTheKnownParts()
  {
    QFETCH(InfoFacts, facts);
    QFETCH(bool, french);
    QFETCH(QString, expected);
    QCOMPARE(infoLine(facts, french), expected);
  }
};

QZ_TEST_MAIN(TestInfoLine)
#include "tst_info_line.moc"
