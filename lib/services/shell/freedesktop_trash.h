#pragma once
// The freedesktop.org trash (Linux): moving a file into the user's trash with
// its .trashinfo, so the desktop's file manager lists it and can put it back.
//
// Where a file goes:
//   - on the file system of the home trash ($XDG_DATA_HOME/Trash, made 0700
//     with files/ and info/ when absent): there;
//   - elsewhere, on the file system whose top folder is $top:
//     $top/.Trash/$uid when $top/.Trash is a real sticky folder (not a link)
//     and $uid in it is a real folder of the user's, mode 0700 (made so when
//     absent); else $top/.Trash-$uid when it is a real folder of the user's,
//     mode 0700 (made so when absent); else nowhere: the move fails. The file
//     is never copied across file systems, and no link is ever followed
//     inside a top folder, since another user may have planted it there.
// The .trashinfo is made first, exclusively, to reserve the name (another
// name is picked when it is taken); the file is then renamed into files/
// without replacing anything there; a failed rename removes the .trashinfo.
//
// Concurrency policy: plain blocking system calls; run it off the interface
// thread. Nothing here keeps state between calls.

#include <QByteArray>

#include <functional>
#include <optional>

#include <sys/types.h>

/// What the trash depends on besides the file: who the user is, where their
/// own trash is, and which folder tops a file system. forThisUser() reads the
/// running system; a test presents a second file system by giving the home
/// trash another device number and naming its own top folder.
struct TrashSystem
{
  QByteArray homeTrash; ///< $XDG_DATA_HOME/Trash, absolute; empty when there is no home
  uid_t uid = 0;
  /// Device of the home trash; when unset, that of the home trash or of its
  /// nearest existing parent folder.
  std::optional<dev_t> homeDevice;
  /// The top folder of the mounted file system that holds a canonical folder.
  std::function<QByteArray(const QByteArray &canonicalFolder)> topFolderOf;

  static TrashSystem forThisUser();
};

/// Where a file went: the trash folder (holding files/ and info/) and its name there.
struct TrashedFile
{
  QByteArray trashFolder;
  QByteArray name;
};

/// Moves the file, link or other entry that is not a folder at path (raw
/// bytes, absolute or relative to the working folder; a link is moved, not
/// what it points to) into its trash. Empty when it could not: the entry is
/// then where it was and no .trashinfo is left behind.
std::optional<TrashedFile> moveToTrash(const QByteArray &path, const TrashSystem &system);

/// The highest folder above a canonical folder, itself included, that is on
/// the same device: the top of its mounted file system.
QByteArray mountTopFolder(const QByteArray &canonicalFolder);

/// A path as a .trashinfo writes it: every byte but unreserved URI
/// characters and '/' percent-escaped.
QByteArray trashInfoPath(const QByteArray &path);
