#include "platform/user_folders.h"

#include <QDir>
#include <QStandardPaths>

// The shared temporary folder would lose settings at boot and let other users
// tamper with them and with the cache, so Linux uses the XDG folders.
QString settingsRootWithoutAppData()
{
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString conversionCacheRoot()
{
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}
