#pragma once
// One request line of the converter's protocol: "source|destination", or
// "|side|source|destination" for a picture reduced to fit in side pixels
// (the viewer's thumbnails; a source never starts with "|").

#include <QByteArray>
#include <QString>
#include <optional>

namespace worker {

struct Request
{
  QString source;
  QString destination;
  int maxSide = 0; ///< 0: full size; else the picture is reduced to fit in maxSide x maxSide
};

/// The largest side a reduced request may ask for.
inline constexpr int kMaxReducedSide = 4096;

/// Parses one line read from standard input (without its line feed; a trailing
/// carriage return is ignored). The line is split at its FIRST "|" (after the
/// side of a reduced request). Gives nothing for a line that is not valid UTF-8,
/// has no "|", has an empty part, or a side that is not a number from 1 to
/// kMaxReducedSide: such a line is answered "ERR" like any failed conversion.
std::optional<Request> parseRequestLine(QByteArray line);

} // namespace worker
