#include "decoders.h"
#include "image_family.h"

#include <QFile>
#include <sys/stat.h>

namespace worker {

QImage decodeFile(const QString &path)
{
  // Only regular files: a folder, a pipe or a device named like an image is refused
  // before anything reads from it (a pipe could block the request forever).
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
    return {};

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray head = file.read(kSniffBytes);
  file.close();

  switch (sniffFamily(head)) {
  case ImageFamily::Jpeg:
    return decodeWithQt(path, "jpeg");
  case ImageFamily::JpegXr:
    return decodeJpegXr(path);
  case ImageFamily::CameraRaw:
    return decodeCameraRaw(path).value_or(QImage());
  case ImageFamily::TiffContainer:
    // DNG, NEF, ARW, PEF, SRW... are TIFF files too: LibRaw decides, and only a
    // file it does not take for a raw is read as a plain TIFF (a raw whose
    // first page is a small thumbnail must not come out as that thumbnail).
    if (std::optional<QImage> raw = decodeCameraRaw(path))
      return *raw;
    return decodeWithQt(path, "tiff");
  case ImageFamily::Heif:
    return decodeHeif(path);
  case ImageFamily::Unknown:
    break;
  }
  return decodeWithQt(path, QByteArray());
}

} // namespace worker
