#pragma once
// Reads request lines from a file descriptor, one at a time.

#include <QByteArray>
#include <optional>

namespace worker {

class LineReader
{
public:
  /// Longer lines are read to their end and handed out empty (and so answered "ERR"):
  /// no path is that long, and the converter's memory must not follow the input.
  static constexpr qsizetype kMaxLineBytes = 1 << 20;

  explicit LineReader(int fd) : m_fd(fd) {}

  /// The next line without its line feed; nothing once the input has ended.
  /// A last line without a line feed still counts as a line.
  std::optional<QByteArray> next();

private:
  bool fill();

  int m_fd;
  QByteArray m_buffer;
  qsizetype m_pos = 0;
  bool m_eof = false;
};

} // namespace worker
