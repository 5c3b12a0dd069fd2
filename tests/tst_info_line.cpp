// The information line's size and date formats and its assembly, in both
// languages, including the rounding edges and a missing file.

#include "support/isolated_test_main.h"

#include "viewer/info_line.h"
#include "viewer/shown_name.h"

#include <QTest>

// Checks the text helpers behind the information line: table rows feed the size, date and name
// formatters one at a time, then the function that joins their results. Each _data slot fills a
// table, and Qt Test runs the slot of the same base name once per row, fetching the columns by
// name. The expected strings are mostly literals, so a change of separator, unit or rounding shows
// up here. InfoFacts is declared as a metatype because table cells are stored by meta-type, and
// that must come before its use as a column.
Q_DECLARE_METATYPE(InfoFacts)

class TestInfoLine : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // Cell types must match the column types exactly, hence the qint64 casts on small literals.
  void sizeRoundsAtTheUnitBoundaries_data()
  {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("english");
    QTest::newRow("empty file") << qint64(0) << "0 Ko"
                                << "0 KB";
    QTest::newRow("just under half a kilo") << qint64(511) << "0 Ko"
                                            << "0 KB";
    // Halves go up, not to the even neighbour: 512 / 1024 = 0.5 gives 1, and 1536 / 1024 = 1.5
    // gives 2.
    QTest::newRow("half a kilo rounds up") << qint64(512) << "1 Ko"
                                           << "1 KB";
    QTest::newRow("1.5 kilo rounds up") << qint64(1536) << "2 Ko"
                                        << "2 KB";
    // Megas begin only above 1048576 bytes, so the limit itself still reads 1024 in kilos and the
    // next byte switches to one decimal.
    QTest::newRow("exactly one mega stays in kilos") << qint64(1048576) << "1024 Ko"
                                                     << "1024 KB";
    QTest::newRow("one byte more is megas") << qint64(1048577) << "1.0 Mo"
                                            << "1.0 MB";
    // 1310720 / 1048576 is exactly 1.25, a tie that has to go up to 1.3; printf-style rounding to
    // even would give 1.2. One byte less falls below the tie.
    QTest::newRow("1.25 mega rounds up") << qint64(1310720) << "1.3 Mo"
                                         << "1.3 MB";
    QTest::newRow("just under 1.25 mega") << qint64(1310719) << "1.2 Mo"
                                          << "1.2 MB";
    QTest::newRow("2.4 mega") << qint64(2516582) << "2.4 Mo"
                              << "2.4 MB";
    // 10443817 / 1048576 is about 9.96, so rounding the tenths carries into the whole part and
    // must still leave one decimal.
    QTest::newRow("9.96 mega carries") << qint64(10443817) << "10.0 Mo"
                                       << "10.0 MB";
    // The cast comes first so that the product is computed in 64 bits; 40 * 1024^3 overflows a
    // 32-bit int. There is no unit above mega: 40 * 1024 = 40960.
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
    // The expectation is a literal because Qt's own yyyy pattern would pad this year to 0987.
    QTest::newRow("year not padded") << QDateTime(QDate(987, 7, 14), QTime(12, 0)) << "14/07/987";
    // A moment given in UTC is shown in local time (the tests run in the
    // machine's zone, so the expectation is derived the same way).
    const QDateTime utc(QDate(2024, 1, 1), QTime(0, 30), Qt::UTC);
    // West of UTC the day changes: at UTC-5, 00:30 on 1 January is 19:30 the day before, so the
    // text is 31/12/2023.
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
    // The name stands between U+2068 and U+2069 (see namesAreShownSafely).
    const auto iso = [](const QString &name) { return QChar(0x2068) + name + QChar(0x2069); };
    const QDateTime march5(QDate(2024, 3, 5), QTime(10, 0));
    QTest::addColumn<InfoFacts>("facts");
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("expected");
    // Default facts give an empty line, without stray separators. A null QString compares equal to
    // an empty one.
    QTest::newRow("no image") << InfoFacts{} << true << QString();
    // The position is stored from zero and shown from one: index 2 of 12 reads 3 / 12.
    QTest::newRow("everything known")
        << InfoFacts{"/p/photo.jpg", QSize(4032, 3024), 2516582, march5, 2, 12} << true
        << iso("photo.jpg") + dot + QStringLiteral("4032 \u00D7 3024 px") + dot + "2.4 Mo" + dot +
               "05/03/2024" + dot + "3 / 12";
    QTest::newRow("everything known, English")
        << InfoFacts{"/p/photo.jpg", QSize(4032, 3024), 2516582, march5, 2, 12} << false
        << iso("photo.jpg") + dot + QStringLiteral("4032 \u00D7 3024 px") + dot + "2.4 MB" + dot +
               "05/03/2024" + dot + "3 / 12";
    // An absent picture size drops its separator along with the part, so no double dot is left.
    QTest::newRow("size not known yet: no px")
        << InfoFacts{"/p/a.png", std::nullopt, 1048576, march5, 0, 1} << false
        << iso("a.png") + dot + "1024 KB" + dot + "05/03/2024" + dot + "1 / 1";
    QTest::newRow("missing file: 0 and no date")
        << InfoFacts{"/gone/b.png", std::nullopt, 0, std::nullopt, 1, 3} << true
        << iso("b.png") + dot + "0 Ko" + dot + "2 / 3";
    QTest::newRow("missing file, English") << InfoFacts{"/gone/b.png", std::nullopt, 0, std::nullopt, 1, 3}
                                           << false << iso("b.png") + dot + "0 KB" + dot + "2 / 3";
    // The trailing false marks the length as unread. It is what tells this row from the missing
    // file, where the same 0 bytes are printed as 0 Ko.
    QTest::newRow("length and date not read yet: neither, not 0")
        << InfoFacts{"/p/a.png", QSize(4, 3), 0, std::nullopt, 0, 2, false} << true
        << iso("a.png") + dot + QStringLiteral("4 \u00D7 3 px") + dot + "1 / 2";
  }
  void lineJoinsTheKnownParts()
  {
    QFETCH(InfoFacts, facts);
    QFETCH(bool, french);
    QFETCH(QString, expected);
    QCOMPARE(infoLine(facts, french), expected);
  }

  // Names that would steer or split the text show their controls as
  // escapes, and every other character as it is.
  void namesAreShownSafely_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "photo.jpg"
                           << "photo.jpg";
    QTest::newRow("accents, CJK, emoji kept")
        << QString::fromUtf8("l’été 中文 😀.png") << QString::fromUtf8("l’été 中文 😀.png");
    QTest::newRow("right-to-left letters kept")
        << QString::fromUtf8("שלום.png") << QString::fromUtf8("שלום.png");
    QTest::newRow("newline, carriage return, tab")
        << QString("a\nb\rc\td.png") << QString("a\\nb\\rc\\td.png");
    QTest::newRow("other C0, DEL, C1")
        << QString("x") + QChar(0x1B) + "[31m" + QChar(0x7F) + QChar(0x85) + QChar(0x9B) + ".png"
        << "x\\x1B[31m\\x7F\\x85\\x9B.png";
    // Built from pieces because a QString made from a C string literal would end at the NUL.
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b"
                         << "a\\x00b";
    QTest::newRow("right-to-left override") << QString("photo") + QChar(0x202E) + "gpj.exe"
                                            << "photo\\u202Egpj.exe";
    // The list includes U+2068 and U+2069, the very marks that wrap the name, so a name cannot
    // bring its own.
    QTest::newRow("every direction control")
        << QString() + QChar(0x061C) + QChar(0x200E) + QChar(0x200F) + QChar(0x202A) + QChar(0x202B) +
               QChar(0x202C) + QChar(0x202D) + QChar(0x2066) + QChar(0x2067) + QChar(0x2068) + QChar(0x2069)
        << "\\u061C\\u200E\\u200F\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069";
    QTest::newRow("line and paragraph separators")
        << QString("a") + QChar(0x2028) + "b" + QChar(0x2029) << "a\\u2028b\\u2029";
  }
  void namesAreShownSafely()
  {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(visibleFileName(name), shown);
    const QString isolated = isolatedFileName(name);
    QCOMPARE(isolated, QChar(0x2068) + shown + QChar(0x2069));
    // In the line the name is isolated once, and nothing of it can break
    // the line or close the isolate early.
    const QString line = infoLine(InfoFacts{"/p/" + name, QSize(4, 3), 10, std::nullopt, 0, 2}, false);
    QVERIFY(line.startsWith(isolated));
    QVERIFY(line.endsWith(QStringLiteral("   \u00B7   1 / 2")));
    // Exactly one of each mark means that those inside the name were escaped and only the wrapping
    // pair remains.
    QCOMPARE(line.count(QChar(0x2068)), 1);
    QCOMPARE(line.count(QChar(0x2069)), 1);
    // The control category covers C0, DEL and C1, but U+202E is a format character and U+2028 a
    // line separator, so both are named. The whole format category cannot be refused, since the
    // wrapping marks belong to it.
    for (const QChar c : line)
      QVERIFY2(c.category() != QChar::Other_Control && c != QChar(0x202E) && c != QChar(0x2028),
               qPrintable(QString::number(c.unicode(), 16)));
  }
};

QZ_TEST_MAIN(TestInfoLine)
#include "tst_info_line.moc"
