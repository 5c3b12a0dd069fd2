#pragma once
// Reading and replacing the settings file without trusting what the path
// names. The file may be anything by the time the program starts: a FIFO
// (opening it for reading would wait for a writer for ever), a device (the
// zero device reads without end), a link into system files. Only a regular
// file is read or replaced; anything else is treated as unreadable or left
// as it is. Blocking calls: use them off the interface thread, except for the
// one small read at start-up.

#include <QByteArray>
#include <QString>

#include <optional>

/// Largest settings file that is read; a larger one counts as unreadable.
inline constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;

/// The whole content of the file at `path` when it is a regular file (a link
/// to one is followed) of at most kMaxSettingsFileBytes; none when it is
/// missing, larger, or not a regular file. Never blocks on a FIFO and never
/// opens a device.
std::optional<QByteArray> readSettingsFile(const QString &path);

/// Replaces the file at `path` with `content` through a temporary file in the
/// same folder, so that the file is always whole. Writes only when `path` is
/// absent, a regular file, or a link to a regular file that the user owns; in
/// that last case the link itself gives way to a regular file and its target
/// is never written (a link into system files cannot make a program run by
/// root overwrite them). Anything else (a device, a FIFO, a folder, a
/// dangling link, a link to another user's file) is left as it is and false
/// is returned. Creates the missing parent folders.
bool writeSettingsFile(const QString &path, const QByteArray &content);

/// Renames the file at `path` to `asidePath`, replacing what stood there
/// (a link at `asidePath` is replaced, never followed), under the same rule
/// as writeSettingsFile: only a regular file or a link to the user's own
/// regular file is moved. False when nothing was moved.
bool setAsideSettingsFile(const QString &path, const QString &asidePath);
