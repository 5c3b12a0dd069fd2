#pragma once
// Reading a file that may be anything: only a regular file (links followed)
// is ever read, and nothing here waits on what is not one. Every file is
// untrusted: a FIFO or a device may stand at a path, or be swapped in
// between a check and the open. So the file is opened without blocking and
// its kind is checked on the open descriptor, and everything is read from
// that descriptor, never from the path again.
// Blocking file access: call from a worker thread.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

/// What tells one file version from another: a file replaced (another
/// device or inode) or rewritten in place (another size or time) differs.
struct FileIdentity
{
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = -1;
  qint64 modifiedNs = 0;
  bool operator==(const FileIdentity &) const = default;
};

/// Why a file could not be read.
enum class FileFailure {
  None,
  Missing,    ///< nothing at the path (or a dangling link)
  NotRegular, ///< a folder, a FIFO, a device, a socket
  TooLarge,   ///< over the caller's bound
  Unreadable, ///< no permission, an input-output error
};

/// A regular file open for reading, or why not.
struct OpenedFile
{
  std::unique_ptr<QFile> file; ///< open read-only; null on failure
  FileIdentity identity;
  FileFailure failure = FileFailure::None;
  QString error; ///< the system's words, when it gave some
};

/// Opens the regular file at path (links followed) for reading.
OpenedFile openRegularFile(const QString &path);

/// The whole content of a regular file, at most maxBytes.
struct FileContent
{
  std::optional<QByteArray> bytes; ///< none on failure
  FileIdentity identity;           ///< of the file as it was read
  FileFailure failure = FileFailure::None;
  QString error;
};
FileContent readRegularFile(const QString &path, qint64 maxBytes);

/// The identity of what stands at path now (links followed), or none when
/// nothing does.
std::optional<FileIdentity> fileIdentityAt(const QString &path);
