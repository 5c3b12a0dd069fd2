/*
 * Stands in for the dialogs, shell, confirmer and image measuring around ViewerPageState, and
 * drives that state in tests. The fakes note each request, then answer at once with a preset value
 * or hold a promise until the test releases it. ViewerHarness connects them, pumps the event loop
 * until the state comes to rest, and on destruction takes the state down before waiting for
 * measurements still running.
 */
#include "support/viewer_fakes.h"

#include "core/async.h"
#include "services/folders/folder_model.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QException>

QFuture<std::optional<QString>> FakeFileDialogs::pickImage()
{
  calls << "pickImage";
  return readyFuture(imageAnswer);
}

QFuture<std::optional<QString>> FakeFileDialogs::pickFolder()
{
  calls << "pickFolder";
  return readyFuture(folderAnswer);
}

namespace {
// The exception has to be set between start and finish; finishing is what wakes those who wait.
// The future shares the promise's state, so it outlives the local promise.
template <typename T> QFuture<T> failedFuture()
{
  QPromise<T> promise;
  promise.start();
  promise.setException(QException());
  promise.finish();
  return promise.future();
}
} // namespace

QFuture<bool> RecordingShell::sendToRecycleBin(const QString &path)
{
  // Noted before the outcome is chosen, so forwarded and failing calls are listed too. A real
  // shell takes precedence over trashThrows, and that over trashResult.
  calls << "sendToRecycleBin " + path;
  if (real)
    return real->sendToRecycleBin(path);
  if (trashThrows)
    return failedFuture<bool>();
  return readyFuture(trashResult);
}

QFuture<bool> RecordingShell::setWallpaper(const QString &path)
{
  calls << "setWallpaper " + path;
  return readyFuture(wallpaperResult);
}

QFuture<void> RecordingShell::showInExplorer(const QString &path)
{
  calls << "showInExplorer " + path;
  return readyFuture();
}

QFuture<void> RecordingShell::openWith(const QString &path)
{
  calls << "openWith " + path;
  return readyFuture();
}

QFuture<void> RecordingShell::rotateOnDisk(const QString &path, qint64 quarterTurns)
{
  calls << QString("rotateOnDisk %1 %2").arg(path).arg(quarterTurns);
  if (real)
    return real->rotateOnDisk(path, quarterTurns);
  if (rotationFails)
    return failedFuture<void>();
  if (!holdRotation)
    return readyFuture();
  // One slot holds the promise, so release a held rotation before starting the next: replacing it
  // destroys the unfinished promise, which cancels its future.
  m_heldRotation = std::make_shared<QPromise<void>>();
  m_heldRotation->start();
  return m_heldRotation->future();
}

void RecordingShell::releaseRotation()
{
  // The slot is emptied before finishing, because finishing can run code that starts another held
  // rotation. A second release finds nothing and does nothing.
  if (const auto held = std::exchange(m_heldRotation, nullptr))
    held->finish();
}

QFuture<std::optional<bool>> ScriptedConfirmer::confirm(const ConfirmRequest &request)
{
  requests << request;
  if (!hold)
    return readyFuture(answer);
  m_pending = std::make_shared<QPromise<std::optional<bool>>>();
  m_pending->start();
  return m_pending->future();
}

void ScriptedConfirmer::release(std::optional<bool> value)
{
  if (!m_pending)
    return;
  // The result goes in before finish, since a finished promise accepts no more results.
  m_pending->addResult(value);
  m_pending->finish();
  m_pending.reset();
}

ViewerPageState::ImageSizeSource HeldImageSizes::source()
{
  return [this](const QString &path) {
    // QPromise can only be moved, so a shared pointer lets the hash hold it. The lambda captures
    // this, so the object must outlive whoever calls the source.
    auto promise = std::make_shared<QPromise<std::optional<QSize>>>();
    promise->start();
    asked << path;
    m_pending.insert(path, promise);
    return promise->future();
  };
}

// Answers everything still waiting with no size, so that waiters get a result rather than a
// cancelled future.
HeldImageSizes::~HeldImageSizes()
{
  for (const auto &promise : std::as_const(m_pending)) {
    promise->addResult(std::optional<QSize>());
    promise->finish();
  }
}

void HeldImageSizes::answer(const QString &path, std::optional<QSize> size)
{
  // QMultiHash::values lists the newest first: the oldest is the last one.
  QList<std::shared_ptr<QPromise<std::optional<QSize>>>> promises = m_pending.values(path);
  if (promises.isEmpty())
    return;
  auto promise = promises.last();
  // Removes this one request and leaves others for the same path waiting. Doing so before
  // finishing keeps the hash right if a continuation asks again.
  m_pending.remove(path, promise);
  promise->addResult(size);
  promise->finish();
}

QStringList ViewerHarness::titles() const
{
  QStringList result;
  // The space in the prefix keeps setTitleBarHidden calls out; the 9 below is the length of the
  // prefix.
  for (const QString &call : window.calls)
    if (call.startsWith("setTitle "))
      result << call.mid(9);
  return result;
}

TestServices::TestServices() { settings.update({.lang = QStringLiteral("fr")}); }

ViewerHarness::ViewerHarness(std::optional<QString> initialPath)
    : state(std::make_unique<ViewerPageState>(std::nullopt, services(), confirmer))
{
  // The state is created without a path so that this source is in place before the first load;
  // otherwise that load would not go through it. Each future is kept for the destructor to wait
  // on.
  state->setImageSizeSource([this](const QString &path) {
    QFuture<std::optional<QSize>> measured = imageSize(*converter, images, path);
    measurements << measured;
    return measured;
  });
  if (initialPath)
    load(*initialPath);
}

void ViewerHarness::load(const QString &path)
{
  state->load(path);
  settle();
}

// Processes events until no listing or drop is pending and the current image, if there is one, has
// its facts. It gives up after ten seconds and then returns false.
bool ViewerHarness::settle()
{
  const QDeadlineTimer deadline(10000);
  const auto settled = [this] { return !state->listingPending() && !state->dropPending() && (!state->hasCurrent() || state->factsKnown()); };
  while (!settled() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return settled();
}

ViewerHarness::~ViewerHarness()
{
  // The state goes first, so late results find it gone. The wait then keeps measurements from
  // using converter and images while the members are torn down; the ten seconds are shared by them
  // all.
  state.reset();
  const QDeadlineTimer deadline(10000);
  for (const QFuture<std::optional<QSize>> &measured : std::as_const(measurements))
    while (!measured.isFinished() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::processEvents(); // let the waiting queries resume and find the state gone
}
