#include "support/viewer_fakes.h"

#include "core/async.h"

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
template <typename T>
QFuture<T> failedFuture()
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
  calls << "sendToRecycleBin " + path;
  if (real)
    return real->sendToRecycleBin(path);
  if (trashThrows)
    return failedFuture<bool>();
  return readyFuture(trashResult);
}

QFuture<void> RecordingShell::setWallpaper(const QString &path)
{
  calls << "setWallpaper " + path;
  return readyFuture();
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
  return readyFuture();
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
  m_pending->addResult(value);
  m_pending->finish();
  m_pending.reset();
}
