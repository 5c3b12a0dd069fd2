// Qt's file dialogs, opened window-modal with open() (never exec()): the
// interface thread keeps its own event loop, and the future finishes when
// the dialog closes.

#include "services/dialogs/file_dialogs.h"

#include "services/folders/image_extensions.h"

#include <QApplication>
#include <QFileDialog>
#include <QPromise>

#include <memory>

namespace {

/// "Images (*.png *.jpg ...)" with the extensions in list order.
QString imageNameFilter()
{
  QStringList patterns;
  for (const QString &extension : imageExtensions())
    patterns.append(QStringLiteral("*.") + extension);
  return QStringLiteral("Images (%1)").arg(patterns.join(u' '));
}

QFuture<std::optional<QString>> openDialog(QFileDialog::FileMode mode, const QString &nameFilter)
{
  auto promise = std::make_shared<QPromise<std::optional<QString>>>();
  promise->start();
  auto *dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(mode);
  if (mode == QFileDialog::Directory)
    dialog->setOption(QFileDialog::ShowDirsOnly);
  else
    dialog->setNameFilter(nameFilter);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise](int result) {
    const QStringList chosen = dialog->selectedFiles();
    if (result == QDialog::Accepted && !chosen.isEmpty())
      promise->addResult(std::optional<QString>(chosen.first()));
    else
      promise->addResult(std::optional<QString>());
    promise->finish();
  });
  dialog->open();
  return promise->future();
}

class QtFileDialogs final : public FileDialogs
{
public:
  QFuture<std::optional<QString>> pickImage() override
  {
    return openDialog(QFileDialog::ExistingFile, imageNameFilter());
  }
  QFuture<std::optional<QString>> pickFolder() override { return openDialog(QFileDialog::Directory, {}); }
};

} // namespace

FileDialogs &systemFileDialogs()
{
  static QtFileDialogs dialogs;
  return dialogs;
}
