/*
 * Turns two paths into one request line, and reply bytes back into decoded lines. The splitter
 * carries an unfinished line and a carriage return flag between feed calls, so chunks must arrive
 * in order, with finish after the last.
 */
#include "services/conversion/worker_protocol.h"

#include <QStringDecoder>

namespace {

bool hasLineBreak(const QString &text)
{
  return text.contains(u'\n') || text.contains(u'\r');
}

ReplyLine decodeStrict(const QByteArray &bytes)
{
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError())
    return std::nullopt;
  return text;
}

} // namespace

std::optional<QByteArray> workerRequestLine(const QString &source, const QString &destination)
{
  if (hasLineBreak(source) || hasLineBreak(destination) || source.contains(u'|'))
    return std::nullopt;
  return (source + u'|' + destination + u'\n').toUtf8();
}

bool isSuccessReply(const ReplyLine &line)
{
  return line && line->trimmed() == u"OK";
}

QList<ReplyLine> ReplyLineSplitter::feed(const QByteArray &chunk)
{
  QList<ReplyLine> lines;
  for (const char c : chunk) {
    // "OK\r" then "\nERR\n" gives "OK" and "ERR", with no empty line between.
    if (c == '\n' && m_afterCarriageReturn) { // the second half of "\r\n"
      m_afterCarriageReturn = false;
      continue;
    }
    m_afterCarriageReturn = (c == '\r');
    if (c == '\n' || c == '\r') {
      // Decoding waits for the whole line, so a character split across chunks stays intact.
      lines.append(decodeStrict(m_partial));
      m_partial.clear();
    } else {
      m_partial.append(c);
    }
  }
  return lines;
}

std::optional<ReplyLine> ReplyLineSplitter::finish()
{
  m_afterCarriageReturn = false;
  // No line left is the outer nullopt; an undecodable last line is an inner one.
  if (m_partial.isEmpty())
    return std::nullopt;
  const ReplyLine line = decodeStrict(m_partial);
  m_partial.clear();
  return line;
}
