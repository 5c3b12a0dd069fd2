// The shell operations on Linux desktops, the freedesktop.org way:
//   trash      QFile::moveToTrash (the user's freedesktop trash), on a pool
//              thread since moving across file systems copies the file;
//   wallpaper  the desktop's own setting (gsettings, Plasma, Xfce), else nothing;
//   show       the file manager's org.freedesktop.FileManager1.ShowItems,
//              else the folder opened with the default application;
//   open with  the desktop portal's application chooser (OpenURI.OpenFile,
//              ask=true), else the file opened with the default application.
// Concurrency policy: child processes and D-Bus calls are asynchronous and
// answered on the interface thread; nothing here waits for them.

#include "services/shell/shell_operations.h"

#include "core/async.h"
#include "services/shell/command_runner.h"
#include "services/shell/desktop_wallpaper_commands.h"
#include "services/rotation/rotate_on_disk.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int kDBusTimeoutMs = 15000; // a file manager may have to start first

/// True when the call was answered without an error; false when there is no
/// session bus, nobody owns the service, or the service refused.
QFuture<bool> dbusCallSucceeds(const QDBusMessage &call)
{
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return readyFuture(false);
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kDBusTimeoutMs));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [promise](QDBusPendingCallWatcher *w) {
    promise->addResult(!w->isError());
    promise->finish();
    w->deleteLater();
  });
  return promise->future();
}

bool fileIsGone(const QString &path)
{
  const QFileInfo info(path);
  return !info.exists() && !info.isSymLink(); // a dangling link left behind is still there
}

class LinuxShellOperations final : public ShellOperations
{
public:
  QFuture<bool> sendToRecycleBin(const QString &path) override
  {
    const QString file = path;
    return QtConcurrent::run([file] {
      // A missing file fails the move, as the Windows deletion fails on it.
      return QFile::moveToTrash(file) && fileIsGone(file);
    });
  }

  QFuture<void> setWallpaper(const QString &path) override
  {
    const QString file = QFileInfo(path).absoluteFilePath();
    const WallpaperDesktop desktop = wallpaperDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    QList<CommandLine> commands = wallpaperCommands(desktop, file);
    if (desktop == WallpaperDesktop::Xfce) {
      const CommandOutput listing = co_await runCommandForOutput(xfceListCommand());
      commands = xfceWallpaperCommands(listing.standardOutput, file);
    }
    for (const CommandLine &command : commands)
      co_await runCommand(command); // one after the other: they write the same settings
  }

  QFuture<void> showInExplorer(const QString &path) override
  {
    const QString file = QFileInfo(path).absoluteFilePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    const bool shown = co_await dbusCallSucceeds(call); // never inside the condition (see core/async.h)
    if (!shown)
      QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
  }

  QFuture<void> openWith(const QString &path) override
  {
    const QString file = QFileInfo(path).absoluteFilePath();
    // The portal identifies the file by a descriptor; O_PATH opens nothing
    // for reading, so it cannot block on special files.
    const int fd = ::open(QFile::encodeName(file).constData(), O_PATH | O_CLOEXEC);
    bool chooserShown = false;
    if (fd >= 0) {
      QDBusMessage call = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
          QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
      call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd))
           << QVariantMap{{QStringLiteral("ask"), true}};
      ::close(fd); // the message holds its own duplicate
      chooserShown = co_await dbusCallSucceeds(call);
    }
    if (!chooserShown)
      QDesktopServices::openUrl(QUrl::fromLocalFile(file));
  }

  QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns) override
  {
    return ::rotateOnDisk(path, quarterTurns);
  }
};

} // namespace

ShellOperations &systemShell()
{
  static LinuxShellOperations shell;
  return shell;
}
