/*
 * Gives the conversion service its Windows answers: tool paths built from the executable's folder,
 * the cache folder, and a priority hook for child processes.
 */
#include "services/conversion/converter_platform.h"

#include "platform/user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <windows.h>

WorkerCommand platformWorkerCommand(const QString &) { return windowsWorkerCommand(); }

QString heifDecoderPath(const QString &appDir) { return appDir + QStringLiteral("/heif/heif-dec.exe"); }

// With false, a strip thumbnail of a non-HEIF picture becomes a full-size conversion under the
// picture's own cache key.
bool platformWorkerReducesPictures() { return false; }

QString heifThumbnailerPath(const QString &appDir)
{
  const QString beside = appDir + QStringLiteral("/heif/heif-thumbnailer.exe");
  // When empty, WicConverter converts the whole HEIF picture for its thumbnail.
  return QFileInfo::exists(beside) ? beside : QString();
}

QString conversionCacheFolder() { return conversionCacheRoot() + QStringLiteral("/QUELT ZALB/cache"); }

bool ensureCacheFolder(const QString &folder) { return QDir().mkpath(folder) && QFileInfo(folder).isDir(); }

void prepareChildProcess(QProcess &process, ChildPriority priority)
{
  // The flag is OR-ed in to keep those QProcess has set; Normal installs no modifier.
  if (priority == ChildPriority::Background)
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= BELOW_NORMAL_PRIORITY_CLASS; });
}
