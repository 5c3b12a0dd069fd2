/*
 * Checks the image extension list by its size and a few fixed positions, then runs the path test
 * over a table of strings and expected answers. No file is created for the rows, so the answers
 * must come from the path's text alone.
 */
#include "services/folders/image_extensions.h"
#include "support/isolated_test_main.h"

class ImageExtensionsTest : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void listHasTwentySixExtensionsInOrder()
  {
    const QStringList &list = imageExtensions();
    QCOMPARE(list.size(), 26);
    QCOMPARE(list.first(), QString("png"));
    // The constant marks a boundary in the list: "ico" is the last entry before it, "heic" the
    // first after it.
    QCOMPARE(list.at(kNativeExtensionCount - 1), QString("ico"));
    QCOMPARE(list.at(kNativeExtensionCount), QString("heic"));
    QCOMPARE(list.last(), QString("pef"));
  }

  void isImagePath_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");
    QTest::newRow("upper-case extension") << R"(C:\Photos\IMG_001.JPG)" << true;
    QTest::newRow("only last extension counts") << "scan.tar.TIFF" << true;
    QTest::newRow("name is only an extension") << ".png" << false;
    QTest::newRow("trailing dot") << "notes." << false;
    QTest::newRow("no extension") << "photo" << false;
    // The backslash must count as a separator here, leaving "readme", which has no dot.
    QTest::newRow("extension on a folder component") << R"(C:\Photos.png\readme)" << false;
    QTest::newRow("folder named like an image") << "/home/a/Holiday.jpg" << true;
    QTest::newRow("trailing separators ignored") << "/home/a/Holiday.jpg//" << true;
    QTest::newRow("mixed separators") << R"(C:\a/b\c.webp)" << true;
    QTest::newRow("raw format") << "/x/DSC0001.Nef" << true;
    QTest::newRow("text file") << "/x/readme.txt" << false;
    QTest::newRow("empty string") << "" << false;
    QTest::newRow("non-latin lower-casing") << QString::fromUtf8("/x/фото.PNG") << true;
    QTest::newRow("dotted folder, plain file") << "/x/v1.2/file" << false;
  }
  void isImagePath()
  {
    QFETCH(QString, path);
    QFETCH(bool, expected);
    // Without the leading :: the name would find this slot, which takes no arguments.
    QCOMPARE(::isImagePath(path), expected);
  }
};

QZ_TEST_MAIN(ImageExtensionsTest)
#include "tst_image_extensions.moc"
