#pragma once
// Stand-ins for what the viewer reaches on the desktop: the file dialogs,
// the shell operations and the confirmation dialog. Each records what it
// was asked and answers what the test set, at once unless told to wait.

#include "services/file_service/file_dialogs.h"
#include "services/file_service/shell_operations.h"
#include "ui/viewer/confirmer.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QStringList>

#include <memory>
#include <optional>

class FakeFileDialogs : public FileDialogs
{
public:
  std::optional<QString> imageAnswer;  ///< none = cancelled
  std::optional<QString> folderAnswer; ///< none = cancelled
  QStringList calls;

  QFuture<std::optional<QString>> pickImage() override;
  QFuture<std::optional<QString>> pickFolder() override;
};

/// Records "operation path" lines. Trash and rotation either answer at once
/// or, when `real` is set, do the real thing through it.
class RecordingShell : public ShellOperations
{
public:
  QStringList calls;
  bool trashResult = true;       ///< answer of sendToRecycleBin when not real
  bool trashThrows = false;      ///< sendToRecycleBin fails with an exception
  bool rotationFails = false;    ///< rotateOnDisk fails with an exception
  ShellOperations *real = nullptr; ///< forwards sendToRecycleBin and rotateOnDisk

  QFuture<bool> sendToRecycleBin(const QString &path) override;
  QFuture<void> setWallpaper(const QString &path) override;
  QFuture<void> showInExplorer(const QString &path) override;
  QFuture<void> openWith(const QString &path) override;
  QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns) override;
};

/// Answers every question with `answer`, or keeps it pending when `hold` is
/// set until release() is called.
class ScriptedConfirmer : public Confirmer
{
public:
  std::optional<bool> answer = true;
  bool hold = false;
  QList<ConfirmRequest> requests;

  QFuture<std::optional<bool>> confirm(const ConfirmRequest &request) override;
  /// Answers the held question.
  void release(std::optional<bool> value);

private:
  std::shared_ptr<QPromise<std::optional<bool>>> m_pending;
};
