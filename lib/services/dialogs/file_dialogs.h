#pragma once
// The open-file and open-folder dialogs, behind an interface so tests answer them.

#include <QFuture>
#include <QString>

#include <optional>

class FileDialogs
{
public:
  virtual ~FileDialogs() = default;
  /// One image file chosen with the "Images" filter; none when cancelled.
  virtual QFuture<std::optional<QString>> pickImage() = 0;
  /// One folder; none when cancelled.
  virtual QFuture<std::optional<QString>> pickFolder() = 0;
};

/// Qt's file dialogs, parented to the active window.
FileDialogs &systemFileDialogs();
