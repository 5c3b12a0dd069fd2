/*
 * Splits a descriptor's byte stream into lines. next() searches the buffer from m_pos, the start
 * of the unread bytes, and calls fill() for another chunk until a line feed or the end of input
 * turns up.
 */
#include "line_reader.h"

#include <cerrno>
#include <unistd.h>

namespace worker {

bool LineReader::fill()
{
  if (m_eof)
    return false;
  if (m_pos > 0) {
    // Handed-out lines are dropped only here, once per read, so taking many short lines from one
    // chunk moves no bytes.
    m_buffer.remove(0, m_pos);
    m_pos = 0;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    if (n > 0) {
      m_buffer.append(chunk, n);
      return true;
    }
    if (n < 0 && errno == EINTR)
      continue;
    m_eof = true; // end of input, or an input that cannot be read any more
    return false;
  }
}

std::optional<QByteArray> LineReader::next()
{
  bool tooLong = false;
  for (;;) {
    const qsizetype newline = m_buffer.indexOf('\n', m_pos);
    if (newline >= 0) {
      QByteArray line = tooLong ? QByteArray() : m_buffer.mid(m_pos, newline - m_pos);
      m_pos = newline + 1;
      return line;
    }
    // Only the flag survives an overlong line; its remaining bytes are dropped the same way until
    // its line feed.
    if (m_buffer.size() - m_pos > kMaxLineBytes) {
      tooLong = true;
      m_buffer.clear();
      m_pos = 0;
    }
    if (!fill()) {
      if (m_buffer.size() > m_pos || tooLong) {
        QByteArray line = tooLong ? QByteArray() : m_buffer.mid(m_pos);
        m_buffer.clear();
        m_pos = 0;
        return line;
      }
      return std::nullopt;
    }
  }
}

} // namespace worker
