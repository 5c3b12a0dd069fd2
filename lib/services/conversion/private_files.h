#pragma once
// File operations of the cache folder on POSIX systems (the Linux build).
// They never follow a symbolic link: an entry that is a link is handled as
// the link itself.

#include <QByteArray>
#include <QList>

struct stat;

/// The names in the folder open as folderFd, without "." and "..".
QList<QByteArray> entryNames(int folderFd);

/// Removes the entry `name` of the folder open as parentFd (or AT_FDCWD with
/// a full path): a file or link is unlinked, a folder emptied and removed.
/// False when something could not be removed.
bool removeEntry(int parentFd, const QByteArray &name);

/// Takes group and other permissions away from the entry described by info
/// (from fstatat without following links): a regular file becomes 0600, a
/// folder 0700. Anything else, and what belongs to another user, is left.
bool makePrivate(int parentFd, const QByteArray &name, const struct stat &info);
