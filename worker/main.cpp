// quelt_zalb_worker: the image converter the viewer starts once per run.
//
// It reads request lines "source|destination" on standard input and answers
// each one, in order, with one line "OK" (the destination now holds the
// source's first frame as PNG) or "ERR" (anything else). A line
// "|side|source|destination" asks for the frame reduced to fit in side
// pixels (a thumbnail). It ends with code 0
// when its standard input ends. The requests are served one at a time; each
// decode runs in a child process (isolated_run.h).

#include "conversion.h"
#include "decode_limit.h"
#include "line_reader.h"
#include "request.h"

#include <QCoreApplication>
#include <QImageReader>
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
  // The reply lines get their own copy of standard output; descriptor 1 itself
  // is pointed at standard error, so a library that prints (jxrlib does)
  // cannot slip a line into the replies.
  const int replyFd = ::dup(STDOUT_FILENO);
  if (replyFd < 0)
    return 1;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  FILE *replies = ::fdopen(replyFd, "w");
  if (!replies)
    return 1;
  std::signal(SIGPIPE, SIG_IGN); // a closed reply pipe ends the loop below instead

  QCoreApplication app(argc, argv); // Qt's image plug-ins (TIFF) are found through it
  QImageReader::setAllocationLimit(worker::kMaxDecodedMegabytes);
  // Scanning the image plug-ins once here spares every conversion child the scan.
  QImageReader::supportedImageFormats();

  worker::LineReader reader(STDIN_FILENO);
  while (std::optional<QByteArray> line = reader.next()) {
    bool ok = false;
    if (const std::optional<worker::Request> request = worker::parseRequestLine(*line))
      ok = worker::convert(*request);
    if (std::fputs(ok ? "OK\n" : "ERR\n", replies) < 0 || std::fflush(replies) != 0)
      return 1;
  }
  return 0;
}
