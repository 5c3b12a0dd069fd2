#pragma once
// POSIX file descriptors, for the Linux implementations (*_linux.cpp) only:
// the one place where a descriptor is closed, written in full or read to a
// bound, so a fix to any of them lands once.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

/// A descriptor closed when it goes out of scope.
class FileDescriptor
{
public:
  explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
  FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.release()) {}
  FileDescriptor &operator=(FileDescriptor &&other) noexcept;
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  ~FileDescriptor();

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  /// Hands the descriptor over; this object then closes nothing.
  int release();
  /// Closes now; false when close reports an error (a write that did not land).
  bool close();

private:
  int m_fd;
};

/// Writes every byte, going on after interrupted and partial writes. False
/// on any error (a full disk among them).
bool writeAll(int fd, QByteArrayView bytes);

/// Reads to the end of the descriptor, at most maxBytes; none on a read
/// error or when there is more than maxBytes. sizeHint (the size fstat
/// gave) sizes the buffer.
std::optional<QByteArray> readAtMost(int fd, qint64 maxBytes, qint64 sizeHint = 0);
