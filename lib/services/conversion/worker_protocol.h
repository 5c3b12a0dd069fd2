#pragma once
// The imaging worker's line protocol: one request line "source|destination\n"
// (UTF-8) in, one reply line ("OK" or anything else) out, in order.

#include <QByteArray>
#include <QString>
#include <QList>

#include <optional>

/// The request line for one conversion, or none when the paths cannot be
/// carried by one line split at its first "|": a line break in either path
/// or a "|" in the source would desynchronise the worker's replies.
std::optional<QByteArray> workerRequestLine(const QString &source, const QString &destination);

/// One line of the worker's output; none when it is not valid UTF-8.
using ReplyLine = std::optional<QString>;

/// True when a reply line reports success: "OK" once surrounding white space
/// is removed. An invalid UTF-8 line never does.
bool isSuccessReply(const ReplyLine &line);

/// Cuts the worker's output into lines as it arrives in chunks. A line feed,
/// a carriage return, or both in that order end a line, also when split
/// across two chunks. Each line is decoded as strict UTF-8.
class ReplyLineSplitter
{
public:
  /// The lines completed by this chunk, in order.
  QList<ReplyLine> feed(const QByteArray &chunk);

  /// At end of output: the last line if it had no line ending.
  std::optional<ReplyLine> finish();

private:
  QByteArray m_partial;
  bool m_afterCarriageReturn = false;
};
