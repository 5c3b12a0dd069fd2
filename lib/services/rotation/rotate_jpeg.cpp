#include "services/rotation/rotate_jpeg.h"

#include "services/rotation/exif_orientation.h"
#include "services/rotation/rotate_decode.h"
#include "services/rotation/rotate_error.h"
#include "services/rotation/rotation_budget.h"

#include <turbojpeg.h>

#include <memory>

namespace {

struct TjHandleCloser
{
  void operator()(void *handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleCloser>;

struct TjBufferFree
{
  void operator()(unsigned char *buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferFree>;

struct Segment
{
  uchar marker;
  qsizetype offset; // of the 0xFF byte
  qsizetype size;   // marker + length + payload
};

// Marker segments before the first scan (or the frame header's kind).
QList<Segment> headerSegments(const QByteArray &jpeg)
{
  QList<Segment> segments;
  const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
  const qsizetype size = jpeg.size();
  qsizetype pos = 2;
  while (pos + 4 <= size && d[pos] == 0xFF) {
    const uchar marker = d[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9)
      break;
    const qsizetype length = d[pos + 2] << 8 | d[pos + 3];
    if (length < 2 || pos + 2 + length > size)
      break;
    segments.append({marker, pos, 2 + length});
    pos += 2 + length;
  }
  return segments;
}

bool isProgressive(const QList<Segment> &segments)
{
  for (const Segment &s : segments)
    if (s.marker == 0xC2 || s.marker == 0xC6 || s.marker == 0xCA || s.marker == 0xCE)
      return true;
  return false;
}

int transformOp(const Symmetry &s)
{
  if (s == quarterTurnSymmetry(0))
    return TJXOP_NONE;
  if (s == quarterTurnSymmetry(1))
    return TJXOP_ROT90;
  if (s == quarterTurnSymmetry(2))
    return TJXOP_ROT180;
  if (s == quarterTurnSymmetry(3))
    return TJXOP_ROT270;
  if (s == Symmetry{-1, 0, 0, 1})
    return TJXOP_HFLIP;
  if (s == Symmetry{1, 0, 0, -1})
    return TJXOP_VFLIP;
  if (s == Symmetry{0, 1, 1, 0})
    return TJXOP_TRANSPOSE;
  return TJXOP_TRANSVERSE; // (x, y) -> (-y, -x), the one left
}

struct JpegHeader
{
  int width = 0, height = 0, subsampling = -1, colorspace = -1;
};

std::optional<JpegHeader> readHeader(const QByteArray &jpeg)
{
  TjHandle handle(tjInitDecompress());
  JpegHeader h;
  if (!handle || tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                     static_cast<unsigned long>(jpeg.size()), &h.width, &h.height,
                                     &h.subsampling, &h.colorspace) != 0)
    return std::nullopt;
  return h;
}

// TurboJPEG's lossless transform holds the DCT coefficients of every
// component (2 bytes a sample, components at their sampled size, edges
// padded to whole blocks) twice: the source's and the turned copy.
qint64 losslessTransformBytes(const JpegHeader &h)
{
  const qint64 paddedPixels = qint64((h.width + 15) / 16 * 16) * ((h.height + 15) / 16 * 16);
  qint64 samples = paddedPixels; // luminance, or the first of CMYK
  switch (h.subsampling) {
  case TJSAMP_GRAY: break;
  case TJSAMP_444: samples = 3 * paddedPixels; break;
  case TJSAMP_422:
  case TJSAMP_440: samples = 2 * paddedPixels; break;
  case TJSAMP_420:
  case TJSAMP_411: samples = paddedPixels * 3 / 2; break;
  default: samples = 4 * paddedPixels; break; // unknown: the largest, four full components
  }
  if (h.colorspace == TJCS_CMYK || h.colorspace == TJCS_YCCK)
    samples = 4 * paddedPixels; // four components, sampled or not: count them whole
  return 2 * samples * 2;
}

} // namespace

std::optional<DeclaredLayout> jpegLayout(const QByteArray &jpeg)
{
  const auto header = readHeader(jpeg);
  if (!header)
    return std::nullopt;
  requireWithinImageLimits(header->width, header->height);
  return DeclaredLayout{QSize(header->width, header->height), 1, 4};
}

bool looksLikeJpeg(const QByteArray &bytes)
{
  return bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
}

std::optional<QByteArray> transformJpegLossless(const QByteArray &jpeg, const Symmetry &symmetry)
{
  TjHandle handle(tjInitTransform());
  if (!handle)
    return std::nullopt;
  tjtransform transform{};
  transform.op = transformOp(symmetry);
  // Refuse rather than trim or leave partial edge blocks unturned.
  transform.options = TJXOPT_PERFECT;
  if (isProgressive(headerSegments(jpeg)))
    transform.options |= TJXOPT_PROGRESSIVE;
  unsigned char *out = nullptr;
  unsigned long outSize = 0;
  const int rc = tjTransform(handle.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()),
                             static_cast<unsigned long>(jpeg.size()), 1, &out, &outSize, &transform, 0);
  TjBuffer owned(out);
  // A warning (such as data ending early) still yields a whole image, as
  // the viewer's decoder shows it; an error yields none.
  if (rc != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING)
    return std::nullopt;
  if (!out || outSize == 0)
    return std::nullopt;
  return QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
}

QByteArray encodeJpeg(const QImage &image, int quality, const QByteArray &sourceJpeg)
{
  int subsampling = TJSAMP_420;
  int flags = 0;
  if (!sourceJpeg.isEmpty()) {
    if (const auto header = readHeader(sourceJpeg);
        header && header->subsampling >= 0 && header->subsampling < TJ_NUMSAMP &&
        header->colorspace != TJCS_CMYK && header->colorspace != TJCS_YCCK)
      subsampling = header->subsampling;
    if (isProgressive(headerSegments(sourceJpeg)))
      flags |= TJFLAG_PROGRESSIVE;
  }
  const bool gray = subsampling == TJSAMP_GRAY;
  // Opaque 32-bit pictures (what JPEGs decode to) are read as they are: no
  // third copy of a large picture.
  const bool asIs = !gray && Q_BYTE_ORDER == Q_LITTLE_ENDIAN && image.format() == QImage::Format_RGB32;
  const QImage pixels =
      asIs ? image : image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGBX8888);
  const int pixelFormat = gray ? TJPF_GRAY : asIs ? TJPF_BGRX : TJPF_RGBX;
  TjHandle handle(tjInitCompress());
  unsigned char *out = nullptr;
  unsigned long outSize = 0;
  const int rc =
      handle ? tjCompress2(handle.get(), pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()),
                           pixels.height(), pixelFormat, &out, &outSize, subsampling, quality, flags)
             : -1;
  TjBuffer owned(out);
  if (rc != 0 || !out)
    throw RotateError(
        QStringLiteral("JPEG encoding failed: %1").arg(QString::fromLocal8Bit(tjGetErrorStr2(handle.get()))));
  return QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
}

QByteArray withJpegMetadata(const QByteArray &encoded, const QByteArray &source)
{
  const auto header = readHeader(source);
  const bool cmyk = header && (header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK);
  QByteArray kept;
  bool sourceHasJfif = false;
  for (const Segment &s : headerSegments(source)) {
    const bool app = s.marker >= 0xE0 && s.marker <= 0xEF;
    if (!app && s.marker != 0xFE)
      continue;
    if (s.marker == 0xEE) // Adobe: describes the source's own colour transform
      continue;
    const QByteArray segment = source.mid(s.offset, s.size);
    if (cmyk && s.marker == 0xE2 && segment.mid(4, 12) == QByteArrayView("ICC_PROFILE\0", 12))
      continue;
    sourceHasJfif = sourceHasJfif || s.marker == 0xE0;
    kept += segment;
  }
  // The encoder's own JFIF segment gives way to the source's (its density).
  QByteArray body = encoded.mid(2);
  const QList<Segment> own = headerSegments(encoded);
  if (sourceHasJfif && !own.isEmpty() && own.first().marker == 0xE0)
    body = encoded.mid(own.first().offset + own.first().size);
  return encoded.left(2) + kept + body;
}

QByteArray rotateJpeg(const QByteArray &jpeg, int turns)
{
  const auto header = readHeader(jpeg);
  if (header)
    requireWithinImageLimits(header->width, header->height);
  std::optional<QByteArray> result;
  // The lossless transform when its coefficients (and the file, read and
  // written) fit the budget; a larger picture takes the decoded path, which
  // holds 8 bytes a pixel whatever the components.
  if (header && 2 * qint64(jpeg.size()) + losslessTransformBytes(*header) <= kRotationMemoryBudget) {
    const Symmetry shown = symmetryOf(displayTransformation(jpeg));
    result = transformJpegLossless(jpeg, compose(quarterTurnSymmetry(turns), shown));
  }
  if (!result) {
    // Partial blocks on an edge that would move: decode as displayed and
    // encode again, keeping the metadata. The decoded picture is dropped
    // once turned, so only two copies are ever held.
    QImage turned;
    {
      const DisplayedImage decoded = decodeDisplayed(jpeg);
      turned = turnImage(decoded.image, turns);
    }
    result = withJpegMetadata(encodeJpeg(turned, 95, jpeg), jpeg);
  }
  resetJpegOrientation(*result);
  return *result;
}
