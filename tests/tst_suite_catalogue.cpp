// The suite catalogue's records, the rule that picks each card's action, and
// the Store command line, run against a stand-in rundll32 first on PATH.

#include "support/isolated_test_main.h"

#include "services/suite/store_page.h"
#include "services/suite/suite_catalogue.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// Pins the catalogue records that other code looks up by id, then follows a product id through the
// choice of a card's action, the store link, the command built from it and the web page address.
// The two tests that start a process change PATH around one call and put it back before checking
// the result, so a failed check leaves the old PATH in place for the next test. Slots share no
// state and can run in any order.
class TestSuiteCatalogue : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void eightProgramsWithThisViewerFifth()
  {
    const QList<QueltApp> &apps = suiteCatalogue();
    QCOMPARE(apps.size(), 8);
    QCOMPARE(apps[4].id, QString("zalb"));
    QCOMPARE(apps[4].nameFr, QString("QUELT ZALB"));
    QCOMPARE(apps[4].nameEn, QString("QUELT ZALB"));
    // Store product ids: 12 upper-case letters and digits, starting with 9.
    const QRegularExpression storeId("^9[0-9A-Z]{11}$");
    // Sets drop duplicates, so the two sizes of 8 checked after the loop prove that no id and no
    // product id occurs twice.
    QSet<QString> ids, products;
    for (const QueltApp &app : apps) {
      QVERIFY2(storeId.match(app.productId).hasMatch(), qPrintable(app.productId));
      QVERIFY(QRegularExpression("^[a-z]+$").match(app.id).hasMatch());
      for (const QString &text : {app.nameFr, app.nameEn, app.blurbFr, app.blurbEn})
        QVERIFY(!text.isEmpty());
      // QZ_SOURCE_DIR must name the source tree; if it is unset, the path begins at /assets and
      // the icon is looked for there.
      QVERIFY(QFile::exists(QString(qgetenv("QZ_SOURCE_DIR")) + "/assets/apps/" + app.id + ".png"));
      ids.insert(app.id);
      products.insert(app.productId);
    }
    QCOMPARE(ids.size(), 8);
    QCOMPARE(products.size(), 8);
    // Compares addresses, not contents: the lookup must return the record inside the same list
    // that suiteCatalogue() hands out, not a copy.
    QCOMPARE(findSuiteApp("zalb"), &apps[4]);
    QCOMPARE(findSuiteApp("nothing"), nullptr);
  }

  void actionRules_data()
  {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("productId");
    // Carried as an int, so that a mismatch prints both values as numbers.
    QTest::addColumn<int>("action");
    QTest::newRow("own program, though it has a Store id") << "zalb"
                                                           << "9NZ5RB1QK7TV" << int(SuiteAction::Installed);
    QTest::newRow("own program without a Store id") << "zalb"
                                                    << "" << int(SuiteAction::Installed);
    QTest::newRow("another program with a Store id") << "kapt"
                                                     << "9NQ4KD7R2XWB" << int(SuiteAction::Download);
    QTest::newRow("another program without one") << "kapt"
                                                 << "" << int(SuiteAction::ComingSoon);
  }
  void actionRules()
  {
    QFETCH(QString, id);
    QFETCH(QString, productId);
    QFETCH(int, action);
    // Filled by position, with the product id fourth; the names and blurbs are fillers.
    const QueltApp app{id, "N", "N", productId, "b", "b"};
    QCOMPARE(int(suiteActionFor(app, "zalb")), action);
  }

  void storeCommandRunsRundll32WithTheLinkVerbatim()
  {
    const StoreCommand command = storeCommand("9NZ5RB1QK7TV");
    QCOMPARE(command.program, QString("rundll32"));
    QCOMPARE(command.arguments,
             (QStringList{"url.dll,FileProtocolHandler", "ms-windows-store://pdp/?productid=9NZ5RB1QK7TV"}));
    // Appended as it is, even what a URL would encode.
    QCOMPARE(storeProductLink("a b&c"), QString("ms-windows-store://pdp/?productid=a b&c"));
  }

  void storeCommandStartsTheProgramFoundOnPath()
  {
    QTemporaryDir dir;
    const QString log = dir.filePath("arguments.txt");
    QFile script(dir.filePath("rundll32"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Writes each argument on a line of its own; the quoted "$@" keeps an argument with spaces
    // whole. QString::arg replaces %1 with the log path and leaves %s for printf.
    script.write(
        QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n").arg(log).toUtf8());
    // Closed before it is run, because Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // In front of the old PATH, so the script is found before an installed rundll32.
    qputenv("PATH", dir.path().toUtf8() + ':' + path);
    const bool started = startStoreCommand("9PL2WC8N4HMK");
    qputenv("PATH", path);
    QVERIFY(started);
    // Polled, since the new process may not have written its log yet when the call returns.
    QTRY_VERIFY(QFile(log).size() > 0);
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()),
             QString("url.dll,FileProtocolHandler\nms-windows-store://pdp/?productid=9PL2WC8N4HMK\n"));
  }

  void storeCommandWithoutTheProgramFailsQuietly()
  {
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // PATH holds nothing but an empty folder, so the program cannot be found.
    qputenv("PATH", empty.path().toUtf8());
    const bool started = startStoreCommand("9PL2WC8N4HMK");
    qputenv("PATH", path);
    QVERIFY(!started);
  }

  void webPageForTheProduct()
  {
    QCOMPARE(storeWebPage("9PL2WC8N4HMK"), QUrl("https://apps.microsoft.com/detail/9PL2WC8N4HMK"));
    // The slash and question mark become %2F and %3F, so the id stays one path segment and cannot
    // begin a query.
    QCOMPARE(storeWebPage("../x?y").toString(), QString("https://apps.microsoft.com/detail/..%2Fx%3Fy"));
  }
};

QZ_TEST_MAIN(TestSuiteCatalogue)
#include "tst_suite_catalogue.moc"
