#include "image_family.h"

namespace worker {

namespace {

bool startsWith(const QByteArray &head, const char *magic, qsizetype length)
{
  return head.size() >= length && memcmp(head.constData(), magic, size_t(length)) == 0;
}

bool at(const QByteArray &head, qsizetype offset, const char *magic, qsizetype length)
{
  return head.size() >= offset + length
         && memcmp(head.constData() + offset, magic, size_t(length)) == 0;
}

} // namespace

ImageFamily sniffFamily(const QByteArray &head)
{
  if (startsWith(head, "\xFF\xD8\xFF", 3))
    return ImageFamily::Jpeg;
  // JPEG XR ("II", 0xBC, version); checked before TIFF, which shares the "II".
  if (startsWith(head, "II\xBC", 3) && head.size() >= 4 && quint8(head[3]) <= 1)
    return ImageFamily::JpegXr;
  // Canon CR2 is a TIFF with "CR" and a version at offset 8.
  if (startsWith(head, "II*\0", 4) && at(head, 8, "CR\x02", 3))
    return ImageFamily::CameraRaw;
  // Olympus ORF and Panasonic RW2 alter the TIFF signature.
  if (startsWith(head, "IIRO", 4) || startsWith(head, "IIRS", 4) || startsWith(head, "MMOR", 4)
      || startsWith(head, "IIU\0", 4))
    return ImageFamily::CameraRaw;
  if (startsWith(head, "FUJIFILMCCD-RAW", 15))
    return ImageFamily::CameraRaw;
  if (startsWith(head, "II\x1A\0\0\0HEAPCCDR", 14))
    return ImageFamily::CameraRaw;
  // Classic and big TIFF, in both byte orders.
  if (startsWith(head, "II*\0", 4) || startsWith(head, "MM\0*", 4) || startsWith(head, "II+\0", 4)
      || startsWith(head, "MM\0+", 4))
    return ImageFamily::TiffContainer;
  // ISO base media files: Canon CR3 ("crx " brand) or HEIF/AVIF.
  if (at(head, 4, "ftyp", 4)) {
    if (at(head, 8, "crx ", 4))
      return ImageFamily::CameraRaw;
    return ImageFamily::Heif;
  }
  return ImageFamily::Unknown;
}

QString familyName(ImageFamily family)
{
  switch (family) {
  case ImageFamily::TiffContainer: return QStringLiteral("tiff");
  case ImageFamily::CameraRaw: return QStringLiteral("raw");
  case ImageFamily::Jpeg: return QStringLiteral("jpeg");
  case ImageFamily::JpegXr: return QStringLiteral("jxr");
  case ImageFamily::Heif: return QStringLiteral("heif");
  case ImageFamily::Unknown: break;
  }
  return QStringLiteral("unknown");
}

} // namespace worker
