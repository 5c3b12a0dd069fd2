#pragma once
// One request line of the converter's protocol: "source|destination".

#include <QByteArray>
#include <QString>
#include <optional>

namespace worker {

struct Request
{
  QString source;
  QString destination;
};

/// Parses one line read from standard input (without its line feed; a trailing
/// carriage return is ignored). The line is split at its FIRST "|". Gives nothing
/// for a line that is not valid UTF-8, has no "|", or has an empty part: such a
/// line is answered "ERR" like any failed conversion.
std::optional<Request> parseRequestLine(QByteArray line);

} // namespace worker
