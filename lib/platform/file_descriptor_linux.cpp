#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <utility>

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
  if (this != &other) {
    close();
    m_fd = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() { close(); }

int FileDescriptor::release() { return std::exchange(m_fd, -1); }

bool FileDescriptor::close()
{
  const int fd = release();
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  return fd < 0 || ::close(fd) == 0;
}

bool writeAll(int fd, QByteArrayView bytes)
{
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    done += written;
  }
  return true;
}

std::optional<QByteArray> readAtMost(int fd, qint64 maxBytes, qint64 sizeHint)
{
  // One byte more than the size the file declares tells a file that grew
  // meanwhile; beyond it the buffer doubles, up to one byte over the bound.
  const qint64 limit = maxBytes + 1;
  QByteArray bytes(qsizetype(std::clamp<qint64>(sizeHint + 1, 1, limit)), Qt::Uninitialized);
  qint64 done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (done == limit)
        return std::nullopt; // more than maxBytes
      bytes.resize(qsizetype(std::min(limit, std::max<qint64>(2 * done, 64 * 1024))));
    }
    const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return std::nullopt;
    if (got == 0)
      break;
    done += got;
  }
  bytes.truncate(qsizetype(done));
  return bytes;
}
