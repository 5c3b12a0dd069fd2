// The texts that name a desktop's things, exactly, for both platforms: each
// platform's file is compiled here into a namespace of its own (its headers
// are included first, so only its definitions land there), and the library
// this test links must speak the words of the platform it runs on.

#include "support/isolated_test_main.h"

#include "settings/settings.h"
#include "viewer/more_menu.h"
#include "viewer/platform_words.h"

#include <QSysInfo>

namespace linux_words {
#include "viewer/platform_words_linux.cpp"
}
namespace windows_words {
#include "viewer/platform_words_windows.cpp"
}

namespace {

using Words = QString (*)(const Settings &);

// Puts each platform's five text functions in a table of pointers, so that one helper can call
// them all and compare the results as a list. Both platforms' tables are checked against literal
// texts on any machine. The functions of the linked library are then compared with the table that
// matches the running kernel, and the "more" menu is searched for the same words.
struct Platform
{
  // The five pointers have the same type, so two swapped in an initializer still compile. The
  // order here, in the three tables, in all() and in the expected lists must stay the same.
  Words showInFolder, moveToTrash, questionTitle, confirm, moved;
};

const Platform kLinux{linux_words::showInFolderLabel, linux_words::moveToTrashLabel,
                      linux_words::trashQuestionTitle, linux_words::trashConfirmLabel,
                      linux_words::movedToTrashMessage};
const Platform kWindows{windows_words::showInFolderLabel, windows_words::moveToTrashLabel,
                        windows_words::trashQuestionTitle, windows_words::trashConfirmLabel,
                        windows_words::movedToTrashMessage};
// The unqualified names are the library's own functions, since those compiled here are reachable
// only through their namespaces.
const Platform kLinked{showInFolderLabel, moveToTrashLabel, trashQuestionTitle, trashConfirmLabel,
                       movedToTrashMessage};

// The texts are asked for at each call, so they follow the language the settings hold at that
// moment.
QStringList all(const Platform &platform, const Settings &settings)
{
  return {platform.showInFolder(settings), platform.moveToTrash(settings), platform.questionTitle(settings),
          platform.confirm(settings), platform.moved(settings)};
}

} // namespace

class TestPlatformWords : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void texts_data()
  {
    QTest::addColumn<bool>("onLinux");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("expected"); // folder, menu entry, title, button, message
    QTest::newRow("Linux, French") << true << "fr"
                                   << QStringList{"Afficher dans le dossier", "Mettre à la corbeille (Suppr)",
                                                  "Mettre à la corbeille ?", "Mettre à la corbeille",
                                                  "Image mise à la corbeille."};
    QTest::newRow("Linux, English") << true << "en"
                                    << QStringList{"Show in folder", "Move to Trash (Del)", "Move to Trash?",
                                                   "Move to Trash", "Image moved to Trash."};
    // In French the two platforms differ only in the folder entry and the button: "Corbeille"
    // here, "Mettre à la corbeille" on Linux.
    QTest::newRow("Windows, French") << false << "fr"
                                     << QStringList{"Afficher dans l'Explorateur",
                                                    "Mettre à la corbeille (Suppr)",
                                                    "Mettre à la corbeille ?", "Corbeille",
                                                    "Image mise à la corbeille."};
    QTest::newRow("Windows, English")
        << false << "en"
        << QStringList{"Show in Explorer", "Move to Recycle Bin (Del)", "Move to Recycle Bin?", "Recycle Bin",
                       "Image moved to Recycle Bin."};
  }
  void texts()
  {
    QFETCH(bool, onLinux);
    QFETCH(QString, lang);
    QFETCH(QStringList, expected);
    // A local Settings keeps one row's language from reaching the next.
    Settings settings;
    settings.update({.lang = lang});
    QCOMPARE(all(onLinux ? kLinux : kWindows, settings), expected);
    // Comes last, so that saves still pending are over before the local settings are destroyed.
    settings.waitForPendingSaves();
  }

  // The program built here speaks its own platform's words, in its menu too.
  void theProgramUsesItsPlatformsWords_data()
  {
    QTest::addColumn<QString>("lang");
    QTest::newRow("fr") << "fr";
    QTest::newRow("en") << "en";
  }
  void theProgramUsesItsPlatformsWords()
  {
    QFETCH(QString, lang);
    // Read at run time. Any other kernel, such as "darwin", has no table to compare with, so the
    // test is skipped.
    const QString kernel = QSysInfo::kernelType();
    if (kernel != "linux" && kernel != "winnt")
      QSKIP("neither Linux nor Windows");
    const Platform &own = kernel == "linux" ? kLinux : kWindows;
    Settings settings;
    settings.update({.lang = lang});
    // No literals are needed here: texts() already holds both tables to the exact words.
    QCOMPARE(all(kLinked, settings), all(own, settings));
    QStringList menu;
    // Only the labels are kept, and they are searched by content, so reordering the menu does not
    // break the test.
    for (const MoreMenuEntry &entry : moreMenuEntries(true, false, 3, settings))
      menu << entry.label;
    QVERIFY(menu.contains(own.showInFolder(settings)));
    QVERIFY(menu.contains(own.moveToTrash(settings)));
    // This covers every label in the menu, not just the two checked above. "Explor" catches both
    // "Explorer" and "Explorateur".
    if (kernel == "linux") {
      for (const QString &label : menu) {
        // The message is the label itself, so a failure shows which entry has the wrong word.
        QVERIFY2(!label.contains("Explor") && !label.contains("Recycle"), qPrintable(label));
      }
    }
    settings.waitForPendingSaves();
  }
};

QZ_TEST_MAIN(TestPlatformWords)
#include "tst_platform_words.moc"
