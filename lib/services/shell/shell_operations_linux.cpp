// The shell operations on Linux desktops, the freedesktop.org way:
//   trash      the freedesktop.org trash (freedesktop_trash.h), on a pool
//              thread since it waits for the disk;
//   wallpaper  the desktop's own setting (gsettings, Plasma, Xfce); false on
//              any other desktop;
//   show       the file manager's org.freedesktop.FileManager1.ShowItems,
//              else the folder opened with the default application;
//   open with  the desktop portal's application chooser (OpenURI.OpenFile,
//              ask=true); else the program's own chooser over the applications
//              registered for the file's type, this program left out (without
//              a chooser installed, the first of them opens the file). The
//              default application is never asked blindly: it may be this
//              viewer again.
// Concurrency policy: child processes and D-Bus calls are asynchronous and
// answered on the interface thread; nothing here waits for them.

#include "services/shell/shell_operations.h"

#include "core/async.h"
#include "core/file_writes.h"
#include "services/shell/command_runner.h"
#include "services/shell/desktop_applications.h"
#include "services/shell/desktop_wallpaper_commands.h"
#include "services/shell/freedesktop_trash.h"
#include "services/rotation/rotate_on_disk.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QPromise>
#include <QThreadPool>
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

/// The desktop entry of this program, left out of its own "Open with".
const QString kOwnDesktopId = QStringLiteral("fr.quelt.zalb.desktop");

/// The reads of "Open with": the file's descriptor and type, the
/// applications and their icons. Not the global pool, which the interface
/// thread waits on while painting: the file may sit on a hung mount and an
/// icon file too. Never destroyed, so a read that hangs is left to its thread.
QThreadPool &openWithReads()
{
  static QThreadPool *const pool = [] {
    auto *made = new QThreadPool;
    made->setObjectName(QStringLiteral("open-with-reads"));
    made->setMaxThreadCount(2);
    return made;
  }();
  return *pool;
}

/// The applications for the file's type with their icons' pictures, read
/// off the interface thread.
QFuture<QList<DesktopApplication>> applicationsFor(const QString &file)
{
  const ApplicationFolders folders = ApplicationFolders::fromEnvironment();
  const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  return QtConcurrent::run(&openWithReads(), [file, folders, self] {
    const QString type = QMimeDatabase().mimeTypeForFile(file).name();
    QList<DesktopApplication> applications = applicationsForMimeType(type, folders, {kOwnDesktopId}, self);
    readIconPictures(applications);
    return applications;
  });
}

class LinuxShellOperations final : public ShellOperations
{
public:
  QFuture<bool> sendToRecycleBin(const QString &path) override
  {
    const QByteArray file = QFile::encodeName(path);
    const TrashSystem system = TrashSystem::forThisUser(); // the environment, read here
    // A missing file fails the move, as the Windows deletion fails on it.
    return QtConcurrent::run(&fileOperationsPool(), [file, system] { return moveToTrash(file, system).has_value(); });
  }

  QFuture<bool> setWallpaper(const QString &path) override
  {
    const QString file = QFileInfo(path).absoluteFilePath();
    const WallpaperDesktop desktop = wallpaperDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    QList<WallpaperCommand> commands = wallpaperCommands(desktop, file);
    try {
      if (desktop == WallpaperDesktop::Xfce) {
        const CommandOutput listing = co_await runCommandForOutput(xfceListCommand());
        if (listing.exitCode != 0)
          co_return false;
        commands = xfceWallpaperCommands(listing.standardOutput, file);
      }
      if (commands.isEmpty())
        co_return false; // a desktop we cannot set, or Xfce without a backdrop
      for (const WallpaperCommand &command : commands) {
        const int code = co_await runCommand(command.line); // one after the other: they write the same settings
        if (code != 0 && command.required)
          co_return false;
      }
    } catch (...) {
      co_return false; // a program that cannot be started
    }
    co_return true;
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
    // for reading, so it cannot block on special files. Its path is looked
    // up off the interface thread all the same: a hung mount would hold it.
    QFuture<int> opening = QtConcurrent::run(&openWithReads(), [name = QFile::encodeName(file)] {
      return ::open(name.constData(), O_PATH | O_CLOEXEC);
    });
    const int fd = co_await opening;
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
    if (chooserShown)
      co_return;
    const QList<DesktopApplication> candidates = co_await applicationsFor(file);
    std::optional<DesktopApplication> chosen;
    if (const ApplicationChooser &chooser = applicationChooser())
      chosen = co_await chooser(file, candidates);
    else if (!candidates.isEmpty())
      chosen = candidates.first();
    if (!chosen)
      co_return; // cancelled, or nothing but this program opens the type
    if (const std::optional<CommandLine> command = launchCommand(*chosen, file))
      QProcess::startDetached(command->program, command->arguments);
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
