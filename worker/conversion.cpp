#include "conversion.h"

#include "decoders.h"
#include "isolated_run.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace worker {

namespace {

bool writePng(const QImage &image, int fd)
{
  QFile file;
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
    return false;
  QImageWriter writer(&file, "png");
  // Qt maps quality 80 to zlib's fastest level: about a third less time than the
  // default level for a PNG 10 to 30 % larger, a fair trade for a cache the user
  // is waiting on.
  writer.setQuality(80);
  if (!writer.write(image))
    return false;
  return file.flush();
}

/// A temporary file that is unlinked unless it was moved into place.
class TempFile
{
public:
  explicit TempFile(const QString &pathTemplate) : m_path(QFile::encodeName(pathTemplate))
  {
    m_fd = ::mkstemp(m_path.data());
  }
  ~TempFile()
  {
    if (m_fd >= 0)
      ::close(m_fd);
    if (m_fd >= 0 && !m_moved)
      ::unlink(m_path.constData());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  int fd() const { return m_fd; }

  bool moveTo(const QByteArray &destination)
  {
    // Kept as mkstemp made it, readable by the user alone (0600): the PNGs
    // are copies of private pictures, whatever the umask of whoever started us.
    if (::rename(m_path.constData(), destination.constData()) != 0)
      return false;
    m_moved = true;
    return true;
  }

private:
  QByteArray m_path;
  int m_fd = -1;
  bool m_moved = false;
};

} // namespace

bool convert(const Request &request)
{
  const QFileInfo destination(request.destination);
  const QString name = destination.fileName();
  if (name.isEmpty() || destination.isDir())
    return false;

  // A hidden name in the destination's own folder, so the rename stays on one
  // file system; not derived from the destination's name, which may already
  // be as long as a name can be. It holds our process id: the viewer removes
  // the file when it sees this process killed.
  TempFile temp(destination.absolutePath() + QStringLiteral("/.quelt_zalb_worker.%1.XXXXXX").arg(::getpid()));
  if (temp.fd() < 0)
    return false;

  const QString source = request.source;
  const int fd = temp.fd();
  const int maxSide = request.maxSide;
  const bool decoded = runIsolated([&source, fd, maxSide] {
    QImage image = decodeFile(source);
    // A thumbnail: the picture reduced to fit (never enlarged), which also
    // spares most of the PNG's encoding.
    if (maxSide > 0 && (image.width() > maxSide || image.height() > maxSide))
      image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return !image.isNull() && writePng(image, fd);
  });
  if (!decoded)
    return false;

  // On the disk before it has its name: after a crash or a power cut the
  // cache name never stands for a file cut short.
  struct stat written {};
  if (::fstat(fd, &written) != 0 || written.st_size == 0 || ::fsync(fd) != 0)
    return false;
  return temp.moveTo(QFile::encodeName(destination.absoluteFilePath()));
}

} // namespace worker
