/*
 * Parses a line in two stages: the optional side prefix and the separator are checked on raw
 * bytes, then the rest is decoded and split into paths.
 */
#include "request.h"

#include <QStringDecoder>

namespace worker {

std::optional<Request> parseRequestLine(QByteArray line)
{
  if (line.endsWith('\r'))
    line.chop(1);
  int maxSide = 0;
  if (line.startsWith('|')) {
    const qsizetype end = line.indexOf('|', 1);
    const QByteArray side = end > 1 ? line.mid(1, end - 1) : QByteArray();
    // Five digits at most, so toInt() cannot overflow; signs and spaces are refused by the loop.
    bool number = !side.isEmpty() && side.size() <= 5;
    for (const char digit : side)
      number = number && digit >= '0' && digit <= '9';
    maxSide = number ? side.toInt() : 0;
    if (maxSide < 1 || maxSide > kMaxReducedSide)
      return std::nullopt;
    // "|256|a|b" continues as "a|b", the same form as a full-size request.
    line.remove(0, end + 1);
  }
  const qsizetype bar = line.indexOf('|');
  if (bar <= 0 || bar == line.size() - 1)
    return std::nullopt;

  // Strict decoding: a path with invalid UTF-8 would be mangled into another path.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(line);
  if (decoder.hasError() || text.contains(QChar(u'\0')))
    return std::nullopt;

  // Later bars stay in the destination: "a|b|c" gives "a" and "b|c".
  const qsizetype split = text.indexOf(u'|');
  Request request{text.left(split), text.mid(split + 1), maxSide};
  if (request.source.isEmpty() || request.destination.isEmpty())
    return std::nullopt;
  return request;
}

} // namespace worker
