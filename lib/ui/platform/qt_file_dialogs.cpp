// The desktop's own file chooser where it has one (the portal's, see
// desktop_file_chooser.h), else Qt's QFileDialog, opened window-modal with
// open() (never exec()): the interface thread keeps its own event loop, and
// the future finishes when the dialog closes. QFileDialog keeps its native
// form wherever Qt's platform theme offers one (no DontUseNativeDialog).

#include "services/dialogs/file_dialogs.h"

#include "services/folders/image_extensions.h"
#include "settings/settings.h"
#include "ui/platform/desktop_file_chooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QPromise>

#include <memory>

namespace {

/// "Images (*.png *.jpg ...)" with the extensions in list order.
QStringList imagePatterns();

QString imageNameFilter() { return QStringLiteral("Images (%1)").arg(imagePatterns().join(u' ')); }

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

QStringList imagePatterns()
{
  QStringList patterns;
  for (const QString &extension : imageExtensions())
    patterns.append(QStringLiteral("*.") + extension);
  return patterns;
}

class QtFileDialogs final : public FileDialogs
{
public:
  QFuture<std::optional<QString>> pickImage() override
  {
    const FileChooserRequest request{
        frEn(QStringLiteral("Ouvrir une image"), QStringLiteral("Open an image")), false,
        QStringLiteral("Images"), imagePatterns(), QApplication::activeWindow()};
    return openDesktopFileChooser(request,
                                  [] { return openDialog(QFileDialog::ExistingFile, imageNameFilter()); });
  }
  QFuture<std::optional<QString>> pickFolder() override
  {
    const FileChooserRequest request{
        frEn(QStringLiteral("Ouvrir un dossier"), QStringLiteral("Open a folder")),
        true,
        {},
        {},
        QApplication::activeWindow()};
    return openDesktopFileChooser(request, [] { return openDialog(QFileDialog::Directory, {}); });
  }
};

} // namespace

FileDialogs &systemFileDialogs()
{
  static QtFileDialogs dialogs;
  return dialogs;
}
