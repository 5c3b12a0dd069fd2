#include "services/conversion/converter_platform.h"

#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One folder of ours: created 0700; an existing one must be a folder we own,
// and loses every group/other permission, so nobody else can plant a PNG that
// the viewer would show in place of a photo, nor read the converted copies of
// the user's pictures.
bool ensurePrivateFolder(const QString &path)
{
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) == 0)
    return true;
  if (errno != EEXIST)
    return false;
  struct stat info = {};
  if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    return false;
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
    return true;
  return ::chmod(native.constData(), 0700) == 0;
}

} // namespace

WorkerCommand platformWorkerCommand(const QString &appDir) { return linuxWorkerCommand(appDir); }

QString heifDecoderPath(const QString &appDir) { return appDir + QStringLiteral("/heif/heif-dec"); }

bool platformWorkerReducesPictures() { return true; }

QString heifThumbnailerPath(const QString &appDir)
{
  // Debian's package heif-thumbnailer installs it for the desktop's thumbnails.
  const QString beside = appDir + QStringLiteral("/heif/heif-thumbnailer");
  if (QFileInfo(beside).isExecutable())
    return beside;
  return QStandardPaths::findExecutable(QStringLiteral("heif-thumbnailer"));
}

QString conversionCacheFolder() { return conversionCacheRoot() + QStringLiteral("/QUELT ZALB/cache"); }

bool ensureCacheFolder(const QString &folder)
{
  // The shared part above our own two folders (usually ~/.cache) is the
  // user's; only "QUELT ZALB" and "cache" are ours to make private.
  const QString ownFolder = QDir::cleanPath(folder);
  const QString appFolder = QFileInfo(ownFolder).path();
  const QString root = QFileInfo(appFolder).path();
  if (!QDir().mkpath(root))
    return false;
  return ensurePrivateFolder(appFolder) && ensurePrivateFolder(ownFolder);
}

void prepareChildProcess(QProcess &process, ChildPriority priority)
{
  // Runs in the child between fork and exec: umask and nice are safe there.
  // A thumbnail is niced rather than held back: it still uses an idle core,
  // but on a busy machine the conversion of the picture on screen goes first.
  const bool background = priority == ChildPriority::Background;
  process.setChildProcessModifier([background] {
    ::umask(077);
    if (background) {
      [[maybe_unused]] const int niceness = ::nice(10);
    }
  });
}
