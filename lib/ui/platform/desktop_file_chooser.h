#pragma once
// The desktop's own file chooser, where the platform has one that the
// program reaches by itself: on Linux the XDG desktop portal's FileChooser
// (GNOME's, KDE's or another desktop's chooser, also from inside a sandbox).
// Elsewhere, and where no portal answers, the caller opens Qt's QFileDialog,
// which is itself the native dialog wherever Qt's platform theme offers one
// (Windows, KDE, GTK desktops with Qt's GTK theme).

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

struct FileChooserRequest
{
  QString title;
  bool folder = false;       ///< a folder instead of a file
  QString filterName;        ///< e.g. "Images"
  QStringList patterns;      ///< e.g. "*.png"
  QWidget *parent = nullptr; ///< the window the chooser belongs to, or none
};

using PathAnswer = QFuture<std::optional<QString>>;

/// Opens the desktop's chooser and answers the chosen path (none when
/// cancelled); where there is no desktop chooser, or it refuses the request,
/// answers what ownDialog() (the program's own dialog, opened then) answers.
PathAnswer openDesktopFileChooser(const FileChooserRequest &request,
                                  const std::function<PathAnswer()> &ownDialog);
