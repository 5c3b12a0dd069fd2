#pragma once
// Stand-ins for what the viewer reaches on the desktop: the file dialogs,
// the shell operations and the confirmation dialog. Each records what it
// was asked and answers what the test set, at once unless told to wait.

#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "services/dialogs/file_dialogs.h"
#include "services/services.h"
#include "services/shell/shell_operations.h"
#include "services/thumbnails/thumbnail_cache.h"
#include "services/thumbnails/thumbnail_provider.h"
#include "viewer/confirmer.h"
#include "settings/settings.h"
#include "viewer/viewer_page_state.h"

#include "support/recording_window_control.h"

#include <QHash>
#include <QSize>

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
  bool trashResult = true;         ///< answer of sendToRecycleBin when not real
  bool trashThrows = false;        ///< sendToRecycleBin fails with an exception
  bool wallpaperResult = true;     ///< answer of setWallpaper
  bool rotationFails = false;      ///< rotateOnDisk fails with an exception
  bool holdRotation = false;       ///< rotateOnDisk waits for releaseRotation()
  ShellOperations *real = nullptr; ///< forwards sendToRecycleBin and rotateOnDisk

  ~RecordingShell() { releaseRotation(); }
  /// Ends the held rotation, as written.
  void releaseRotation();

  QFuture<bool> sendToRecycleBin(const QString &path) override;
  QFuture<bool> setWallpaper(const QString &path) override;
  QFuture<void> showInExplorer(const QString &path) override;
  QFuture<void> openWith(const QString &path) override;
  QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns) override;

private:
  std::shared_ptr<QPromise<void>> m_heldRotation;
};

/// Answers every question with `answer`, or keeps it pending when `hold` is
/// set until release() is called.
class ScriptedConfirmer : public Confirmer
{
public:
  std::optional<bool> answer = true;
  bool hold = false;
  QList<ConfirmRequest> requests;

  ~ScriptedConfirmer() { release(std::nullopt); }

  QFuture<std::optional<bool>> confirm(const ConfirmRequest &request) override;
  /// Answers the held question.
  void release(std::optional<bool> value);

private:
  std::shared_ptr<QPromise<std::optional<bool>>> m_pending;
};

/// Size answers the test gives by hand, to control their order.
class HeldImageSizes
{
public:
  /// Answers what is still pending with "unknown", so no waiter is left
  /// with a cancelled future.
  ~HeldImageSizes();
  /// Hands out a pending future per request and keeps its promise.
  ViewerPageState::ImageSizeSource source();
  /// Paths asked so far, in order.
  QStringList asked;
  bool isPending(const QString &path) const { return m_pending.contains(path); }
  /// Answers the oldest pending request for path.
  void answer(const QString &path, std::optional<QSize> size);

private:
  QMultiHash<QString, std::shared_ptr<QPromise<std::optional<QSize>>>> m_pending;
};

/// The program's services with every desktop-touching one replaced: a
/// settings store of its own (in French), a recorded window, dialogs and
/// shell; the program's own converter, a real image loader and real
/// thumbnails (the disk cache in the test's private cache folder).
struct TestServices
{
  Settings settings;
  RecordingWindowControl window;
  FakeFileDialogs dialogs;
  RecordingShell shell;
  std::unique_ptr<WicConverter> converter = WicConverter::forThisProgram();
  ImageLoader images;
  ThumbnailCache diskThumbnails;
  ThumbnailProvider thumbnails{images, diskThumbnails};

  TestServices();
  Services services() { return {settings, window, *converter, images, thumbnails, shell, dialogs}; }
};

/// A viewer state on TestServices. Sizes are measured for real (unless a
/// test sets its own source); the harness waits for the measurements it
/// started before it goes, so no decode outlives its test.
struct ViewerHarness : TestServices
{
  ScriptedConfirmer confirmer;
  QList<QFuture<std::optional<QSize>>> measurements;
  std::unique_ptr<ViewerPageState> state; // declared last: destroyed first

  /// Loads initialPath like the state's creation does, and settles.
  explicit ViewerHarness(std::optional<QString> initialPath = std::nullopt);
  ~ViewerHarness();
  ViewerPageState *operator->() const { return state.get(); }
  /// Loads path and settles.
  void load(const QString &path);
  /// Runs the event loop until the folder listing and the current file's
  /// length and date have landed (10 s at most); false when they have not.
  bool settle();
  /// The window titles set so far.
  QStringList titles() const;
};
