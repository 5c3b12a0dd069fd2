#pragma once
// What the conversion service needs from the platform: its worker command,
// the heif-dec decoder beside the executable, and the cache folder.
// Implemented per platform in converter_platform_{linux,windows}.cpp.

#include "services/conversion/worker_command.h"

#include <QString>

class QProcess;

/// The worker command of this platform for a program installed in appDir.
WorkerCommand platformWorkerCommand(const QString &appDir);

/// Path of heif-dec in the "heif" folder beside the executable in appDir.
QString heifDecoderPath(const QString &appDir);

/// libheif's heif-thumbnailer: in the "heif" folder beside the executable
/// in appDir, else (Linux) the system's; empty when there is none.
QString heifThumbnailerPath(const QString &appDir);

/// Whether this platform's worker reduces pictures for thumbnails (request
/// lines "|side|source|destination"): our converter program does; the
/// Windows script converts at full size only.
bool platformWorkerReducesPictures();

/// The folder that holds converted PNGs across runs.
QString conversionCacheFolder();

/// Creates the cache folder and any missing parents. On Linux the program's
/// two folders ("QUELT ZALB" and "cache") are private to the user (0700):
/// created so, and made so when they exist with any permission for group or
/// others. False when the folder cannot be created, is not a folder, or
/// belongs to someone else.
bool ensureCacheFolder(const QString &folder);

/// How a child process competes for the processor.
enum class ChildPriority {
  Normal,     ///< a conversion someone may be waiting for on screen
  Background, ///< a strip thumbnail: yields to the picture on screen
};

/// Makes the files a child process creates private to the user (umask 077
/// on Linux; nothing on Windows) and sets its priority (Background: nice 10
/// on Linux, the below-normal class on Windows). Call before starting it.
void prepareChildProcess(QProcess &process, ChildPriority priority);
