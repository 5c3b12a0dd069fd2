/*
 * Places both settings and converted images under the system temporary folder.
 */
#include "platform/user_folders.h"

#include <QDir>

QString settingsRootWithoutAppData() { return QDir::tempPath(); }

QString conversionCacheRoot() { return QDir::tempPath(); }
