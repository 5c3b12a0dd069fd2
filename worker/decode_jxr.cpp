/*
 * Decodes a JPEG XR file held in memory into a QImage that owns its pixels, or returns a null
 * QImage on failure. A stream over the file's bytes feeds the decoder, and a format converter on
 * top of the decoder delivers one of three pixel layouts that Qt can hold. The size limit is
 * checked before the converter is set up, and the working buffer's own size before it is
 * allocated. The embedded colour profile is read from the decoder at the end, so the decoder must
 * still be alive then.
 */
#include "decode_limit.h"
#include "decoders.h"

#include <QColorSpace>
#include <QFile>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <JXRGlue.h>
}

namespace worker {

namespace {

// jxrlib reports success with non-negative codes.
bool succeeded(ERR err) { return err >= 0; }

// The release functions take the address of a pointer, so the deleters pass the address of their
// own parameter.
struct DecoderRelease
{
  void operator()(PKImageDecode *d) const { PKImageDecode_Release(&d); }
};
struct ConverterRelease
{
  void operator()(PKFormatConverter *c) const { PKFormatConverter_Release(&c); }
};

struct Target
{
  const PKPixelFormatGUID *format;
  QImage::Format qtFormat;
  int bytesPerPixel;
};

// Returns 0 for a format jxrlib does not know, which decodeJpegXr treats as a failure because it
// could not size the buffer.
unsigned bitsPerPixel(const PKPixelFormatGUID &format)
{
  PKPixelInfo info {};
  info.pGUIDPixFmt = &format;
  if (!succeeded(PixelFormatLookup(&info, LOOKUP_FORWARD)))
    return 0;
  return info.cbitUnit;
}

bool hasAlpha(const PKPixelFormatGUID &format)
{
  PKPixelInfo info {};
  info.pGUIDPixFmt = &format;
  return succeeded(PixelFormatLookup(&info, LOOKUP_FORWARD)) && (info.grBit & PK_pixfmtHasAlpha);
}

QByteArray colorContext(PKImageDecode *decoder)
{
  // Asked twice: the first call, without a buffer, yields only the size, which is capped before
  // allocating; the second fills the buffer and may lower the size, hence the truncate.
  U32 size = 0;
  if (!succeeded(decoder->GetColorContext(decoder, nullptr, &size)) || size == 0
      || size > 16 * 1024 * 1024)
    return {};
  QByteArray profile(qsizetype(size), Qt::Uninitialized);
  if (!succeeded(decoder->GetColorContext(decoder, reinterpret_cast<U8 *>(profile.data()), &size)))
    return {};
  profile.truncate(qsizetype(size));
  return profile;
}

} // namespace

QImage decodeJpegXr(const QString &path)
{
  // Read whole: the decoder then works on memory, not on the file's name.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  // The stream reads from this array, so it must outlive the decoder. It is declared first and
  // therefore destroyed last.
  QByteArray bytes = file.readAll();
  file.close();
  if (bytes.isEmpty())
    return {};

  WMPStream *stream = nullptr;
  if (!succeeded(CreateWS_Memory(&stream, bytes.data(), size_t(bytes.size()))) || !stream)
    return {};
  PKImageDecode *rawDecoder = nullptr;
  if (!succeeded(PKImageDecode_Create_WMP(&rawDecoder)) || !rawDecoder) {
    // No decoder owns the stream yet, so it has to be closed by hand here.
    stream->Close(&stream);
    return {};
  }
  std::unique_ptr<PKImageDecode, DecoderRelease> decoder(rawDecoder);
  decoder->fStreamOwner = !0; // the decoder closes the stream when released
  if (!succeeded(decoder->Initialize(decoder.get(), stream)))
    return {};

  I32 width = 0;
  I32 height = 0;
  PKPixelFormatGUID sourceFormat {};
  if (!succeeded(decoder->GetSize(decoder.get(), &width, &height))
      || !succeeded(decoder->GetPixelFormat(decoder.get(), &sourceFormat)))
    return {};
  if (!fitsDecodeLimit(width, height))
    return {};

  const Target withAlpha {&GUID_PKPixelFormat32bppRGBA, QImage::Format_RGBA8888, 4};
  const Target opaque {&GUID_PKPixelFormat24bppRGB, QImage::Format_RGB888, 3};
  const Target grey {&GUID_PKPixelFormat8bppGray, QImage::Format_Grayscale8, 1};
  // In order of preference: alpha is kept if the source has it, then plain RGB, and grey only when
  // the converter refuses the colour layouts.
  const Target candidates[] = {hasAlpha(sourceFormat) ? withAlpha : opaque, opaque, grey};

  PKFormatConverter *rawConverter = nullptr;
  if (!succeeded(PKCodecFactory_CreateFormatConverter(&rawConverter)) || !rawConverter)
    return {};
  std::unique_ptr<PKFormatConverter, ConverterRelease> converter(rawConverter);
  const Target *target = nullptr;
  for (const Target &candidate : candidates) {
    if (succeeded(converter->Initialize(converter.get(), decoder.get(), nullptr, *candidate.format))) {
      // Points into candidates, which lives until the function returns. The converter stays
      // initialized for this format and is used for the copy below.
      target = &candidate;
      break;
    }
  }
  if (!target)
    return {};

  // jxrlib decodes in the source's pixel format into the caller's buffer and
  // converts in place, so each row must hold the wider of the two formats, and
  // the buffer covers whole 16-line macroblock rows. High-bit formats (up to 16
  // bytes per pixel) may take at most twice the decode limit.
  const unsigned sourceBits = bitsPerPixel(sourceFormat);
  if (sourceBits == 0)
    return {};
  // For 100 pixels of 128 bits converted to RGBA, the source row needs 1600 bytes and the target
  // row 400, so 1600 is kept. Adding 7 rounds partly filled bytes up: 10 pixels of 1 bit take 2
  // bytes.
  const qint64 rowBytes = std::max<qint64>((qint64(width) * sourceBits + 7) / 8,
                                           qint64(width) * target->bytesPerPixel);
  // Rounded up to a multiple of 128: 1600 becomes 1664. This also makes the total a multiple of
  // the alignment, as aligned_alloc requires.
  const qint64 stride = (rowBytes + 127) / 128 * 128;
  // A height of 50 becomes 64 rows.
  const qint64 rows = (qint64(height) + 15) / 16 * 16;
  if (stride * rows > 2 * kMaxDecodedBytes)
    return {};
  std::unique_ptr<U8, decltype(&std::free)> buffer(
      static_cast<U8 *>(std::aligned_alloc(128, size_t(stride * rows))), &std::free);
  if (!buffer)
    return {};
  // Cleared so that bytes the decoder leaves unwritten do not carry old memory into the picture.
  std::memset(buffer.get(), 0, size_t(stride * rows));

  const PKRect rect {0, 0, width, height};
  if (!succeeded(converter->Copy(converter.get(), &rect, buffer.get(), U32(stride))))
    return {};

  // The stride still reflects the wider source format, so Qt reads only the start of each row. The
  // copy is needed because the buffer is freed on return.
  QImage image = QImage(buffer.get(), width, height, stride, target->qtFormat).copy();
  if (const QByteArray profile = colorContext(decoder.get()); !profile.isEmpty())
    image.setColorSpace(QColorSpace::fromIccProfile(profile));
  return image;
}

} // namespace worker
