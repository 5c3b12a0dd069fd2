// Qt's file dialogs as the program opens them: asynchronously, with the
// "Images" filter in list order; the future answers when the dialog closes.

#include "support_ui/isolated_widget_test_main.h"

#include "services/dialogs/file_dialogs.h"

#include <QFileDialog>

namespace {

// The service hands back a future and no widget pointer, so the tests find its dialog among the
// application's top-level widgets. Null means no file dialog is showing.
QFileDialog *visibleDialog()
{
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
      return dialog;
  return nullptr;
}

// Runs the event loop for up to 5 seconds so that a dialog opened asynchronously can appear. The
// wait's own result is dropped: after a timeout the second lookup gives null, which the callers
// check.
QFileDialog *openDialog()
{
  (void)QTest::qWaitFor([] { return visibleDialog() != nullptr; }, 5000);
  return visibleDialog();
}

using testenv::waitForFuture;

} // namespace

class TestFileDialogs : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void pickImage_data()
  {
    QTest::addColumn<bool>("accept");
    QTest::newRow("chosen") << true;
    QTest::newRow("cancelled") << false;
  }

  void pickImage()
  {
    QFETCH(bool, accept);
    const QString folder = testenv::root() + "/pictures";
    const QString file = folder + QString::fromUtf8("/l'été.JPG");
    QVERIFY(testenv::writeImage(file, 4, 4));

    QFuture<std::optional<QString>> picked = systemFileDialogs().pickImage();
    QFileDialog *dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(!picked.isFinished()); // the call did not wait for the user
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->nameFilters(),
             QStringList{"Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.ico *.heic *.heif *.hif *.avif *.tif "
                         "*.tiff *.jfif *.jxr *.wdp *.dng *.cr2 *.cr3 *.nef *.arw *.orf *.rw2 *.raf *.srw *.pef)"});
    if (accept) {
      dialog->setDirectory(folder);
      dialog->selectFile(file);
      // QFileDialog declares accept() protected, so the call goes through the public QDialog one
      // and reaches the override by virtual dispatch.
      static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, which checks the choice
    } else {
      dialog->reject();
    }
    QVERIFY(waitForFuture(picked));
    // Cancelling must still finish the future with a result, an empty optional.
    QCOMPARE(picked.result(), accept ? std::optional<QString>(file) : std::nullopt);
    // Hiding may come after the future finishes. Waiting for it also keeps this dialog from being
    // found by the next openDialog().
    QTRY_VERIFY(!visibleDialog()); // closed
  }

  void pickFolder()
  {
    const QString folder = testenv::root() + "/albums/summer 2024";
    QVERIFY(QDir().mkpath(folder));
    QFuture<std::optional<QString>> picked = systemFileDialogs().pickFolder();
    QFileDialog *dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
    // Nothing is selected inside the folder, so accepting has to answer with the directory itself.
    dialog->setDirectory(folder);
    static_cast<QDialog *>(dialog)->accept();
    QVERIFY(waitForFuture(picked));
    QCOMPARE(picked.result(), std::optional<QString>(folder));
  }
};

QZ_WIDGET_TEST_MAIN(TestFileDialogs)
#include "tst_file_dialogs.moc"
