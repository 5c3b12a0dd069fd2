// The title bar's centred title: the viewer's name without a picture, and the
// picture's file name shown safely (a line break or a direction control in
// the name must neither split nor reorder the title).

#include "support_ui/isolated_widget_test_main.h"

#include "ui/chrome/viewer_frame.h"

#include <QTest>

class TestViewerFrameTitle : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void title_data()
  {
    QTest::addColumn<QString>("current"); // empty: no picture
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no picture, French") << QString() << true << QStringLiteral("Visionneuse d'images");
    QTest::newRow("no picture, English") << QString() << false << QStringLiteral("Image viewer");
    QTest::newRow("plain name") << QStringLiteral("/pictures/holiday.jpg") << false
                                << QStringLiteral("\u2068holiday.jpg\u2069");
    QTest::newRow("right-to-left override")
        << QStringLiteral("/pictures/photo\u202Egpj.exe") << true
        << QStringLiteral("\u2068photo\\u202Egpj.exe\u2069");
    QTest::newRow("line break") << QStringLiteral("/pictures/two\nlines.png") << false
                                << QStringLiteral("\u2068two\\nlines.png\u2069");
    QTest::newRow("tab and escape") << QStringLiteral("/pictures/a\tb\x1b.png") << false
                                    << QStringLiteral("\u2068a\\tb\\x1B.png\u2069");
    QTest::newRow("Arabic name keeps its letters")
        << QStringLiteral("/pictures/\u0635\u0648\u0631\u0629.jpg") << false
        << QStringLiteral("\u2068\u0635\u0648\u0631\u0629.jpg\u2069");
  }
  void title()
  {
    QFETCH(QString, current);
    QFETCH(bool, french);
    QFETCH(QString, expected);
    QCOMPARE(viewerFrameTitle(current.isEmpty() ? std::nullopt : std::optional(current), french), expected);
  }
};

QZ_WIDGET_TEST_MAIN(TestViewerFrameTitle)
#include "tst_viewer_frame_title.moc"
