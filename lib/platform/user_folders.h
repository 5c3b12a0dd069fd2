#pragma once
// Per-user folders whose location differs between Windows and Linux.

#include <QString>

/// Folder under which "QUELT ZALB/settings.json" lives when APPDATA is not
/// set: the system temporary folder on Windows, the user's configuration
/// folder ($XDG_CONFIG_HOME or ~/.config) elsewhere.
QString settingsRootWithoutAppData();

/// Folder under which "QUELT ZALB/cache" holds converted images: the system
/// temporary folder on Windows, the user's cache folder ($XDG_CACHE_HOME or
/// ~/.cache) elsewhere, where other users cannot plant files.
QString conversionCacheRoot();
