#include "services/decode/image_decode.h"

#include "platform/regular_file.h"
#include "services/decode/common_png.h"
#include "services/decode/decode_memory_budget.h"
#include "services/decode/image_decode_reads.h"
#include "services/decode/image_limits.h"
#include "services/decode/jpeg_rows.h"
#include "services/decode/png_colour_key.h"
#include "services/decode/png_structure.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QColorSpace>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Qt decodes an animated WebP through a canvas of its full declared size plus
// copies of it (about three frames' worth), so its canvas gets a quarter of
// the pixel bound: a 2 KB file cannot ask for gigabytes.
constexpr qint64 kMaxAnimatedCanvasPixels = kMaxImagePixels / 4;

// A PNG read whole into memory to leave its tRNS chunk out is at most this large.
constexpr qint64 kMaxKeyedPngBytes = qint64(1) << 30;

bool startsWith(QByteArrayView head, QByteArrayView magic, qsizetype at = 0)
{
  return head.size() >= at + magic.size() && head.sliced(at, magic.size()) == magic;
}

/// The Qt format name of a raster format decoded in-process, recognised by
/// its first bytes, or empty for anything else (SVG, XPM, PBM, TGA, ...).
QByteArray rasterFormatOf(QByteArrayView head)
{
  if (startsWith(head, "\x89PNG\r\n\x1a\n"))
    return "png";
  if (startsWith(head, "\xFF\xD8\xFF"))
    return "jpeg";
  if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8))
    return "webp";
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a"))
    return "gif";
  if (startsWith(head, "BM"))
    return "bmp";
  if (startsWith(head, QByteArrayView("\0\0\1\0", 4)))
    return "ico";
  return {};
}

quint32 little24(QByteArrayView bytes, qsizetype at)
{
  return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8 | quint32(uchar(bytes[at + 2])) << 16;
}

/// The canvas an extended WebP file (chunk VP8X) declares, and whether it is
/// animated; none for a simple file, whose frame size the reader reports.
struct WebpCanvas
{
  qint64 width = 0, height = 0;
  bool animated = false;
};
std::optional<WebpCanvas> webpCanvasOf(QByteArrayView head)
{
  if (head.size() < 30 || !startsWith(head, "VP8X", 12))
    return std::nullopt;
  return WebpCanvas{qint64(little24(head, 24)) + 1, qint64(little24(head, 27)) + 1,
                    (uchar(head[20]) & 0x02) != 0};
}

/// True when the canvas an extended WebP declares may be decoded. Checked
/// before the reader is asked anything: Qt's WebP reader allocates the
/// canvas of an animated file when it first reads the header.
bool webpCanvasAccepted(QByteArrayView head)
{
  const std::optional<WebpCanvas> canvas = webpCanvasOf(head);
  if (!canvas)
    return true; // a simple file: its frame size is checked like any other
  if (!withinImageLimits(canvas->width, canvas->height))
    return false;
  return !canvas->animated || canvas->width * canvas->height <= kMaxAnimatedCanvasPixels;
}

/// The size to ask the decoder for, or an invalid size for the full frame.
QSize targetSize(QSize shown, DecodeSize size)
{
  switch (size.fit) {
  case DecodeSize::Fit::Full: return {};
  case DecodeSize::Fit::Width:
    if (shown.width() <= size.bound.width())
      return {};
    return {size.bound.width(),
            std::max(1, int(std::lround(double(shown.height()) * size.bound.width() / shown.width())))};
  case DecodeSize::Fit::Box:
    if (shown.width() <= size.bound.width() && shown.height() <= size.bound.height())
      return {};
    return shown.scaled(size.bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  }
  return {};
}

/// Thumbnails are decoded to a width (the strip) or into a small box (the
/// thumbnail cache); pictures in full or fitted to the screen.
DecodeUse decodeUseOf(DecodeSize size)
{
  constexpr int kLargestThumbnailBox = 512;
  const bool smallBox = size.fit == DecodeSize::Fit::Box && size.bound.width() <= kLargestThumbnailBox &&
                        size.bound.height() <= kLargestThumbnailBox;
  return size.fit == DecodeSize::Fit::Width || smallBox ? DecodeUse::Thumbnail : DecodeUse::Picture;
}

/// The format named, never guessed; the picture turned as its file says.
void readAsNamed(QImageReader &reader)
{
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(true);
}

DecodedImage withdrawnDecode()
{
  DecodedImage withdrawn;
  withdrawn.withdrawn = true;
  return withdrawn;
}

} // namespace

DecodedImage decodeImageFile(const QString &path, DecodeSize size)
{
  return decodeImageFileUntil(path, size, CancelToken());
}

DecodedImage decodeImageFileUntil(const QString &path, DecodeSize size, const CancelToken &token)
{
  // Checked between the steps that do not read the file.
  const auto givenUp = [&token] { return token.isWithdrawn(); };
  if (givenUp())
    return withdrawnDecode();
  // Only a regular file, read from the descriptor that was checked: a FIFO
  // or a device, even one swapped in after a check, never holds this thread.
  const OpenedFile opened = openRegularFile(path);
  if (!opened.file) {
    DecodedImage unread;
    unread.fileFailure = opened.failure;
    return unread;
  }
  // Every read below goes through the gate: a withdrawal fails the next one.
  WithdrawableReads file(*opened.file, token);
  const QByteArray head = opened.file->peek(64);

  // The content decides the format, not the name (a rotation may leave JPEG
  // data under a .webp name), and only the formats listed above are tried.
  const QByteArray format = rasterFormatOf(head);
  if (format.isEmpty())
    return {};
  if (format == "webp" && !webpCanvasAccepted(head))
    return {};
  if (format == "png" && !pngChunksFitTheFile(file))
    return givenUp() ? withdrawnDecode() : DecodedImage{};
  // Most PNGs take the quick road, decoded straight at the size asked; the
  // others, and damaged ones, are read by Qt below.
  if (format == "png") {
    if (const std::optional<CommonPng> png = CommonPng::inspect(file)) {
      const QSize reduced = targetSize(png->size(), size);
      DecodedImage decoded;
      {
        // Given back before Qt's reader below reserves its own room: one
        // thread never holds two reservations.
        const std::optional<DecodeMemoryBudget::Reservation> room = decodeMemoryBudget().reserveUntil(
            decodeReservationBytes(reduced.isValid() ? reduced : png->size()), decodeUseOf(size), token);
        if (!room)
          return withdrawnDecode();
        decoded.image = png->decode(file, reduced);
      }
      if (givenUp())
        return withdrawnDecode();
      if (!decoded.image.isNull()) {
        decoded.fullSize = png->size();
        return decoded;
      }
    }
    if (!file.seek(0))
      return givenUp() ? withdrawnDecode() : DecodedImage{};
  }
  // A 16-bit RGB PNG with a transparent colour is read without it, the
  // colour applied after (png_colour_key.h).
  QBuffer keyless;
  std::optional<QRgba64> colourKey;
  QIODevice *device = &file;
  if (format == "png" && isSixteenBitRgbPng(head)) {
    if (std::optional<PngWithoutColourKey> stripped = withoutColourKey(file, kMaxKeyedPngBytes)) {
      colourKey = stripped->key;
      keyless.setData(std::move(stripped->bytes));
      keyless.open(QIODevice::ReadOnly);
      device = &keyless;
    } else if (!file.seek(0)) {
      return givenUp() ? withdrawnDecode() : DecodedImage{};
    }
  }
  std::optional<WithdrawableReads> keylessReads; // the keyless copy in memory goes through the gate too
  if (device == &keyless)
    device = &keylessReads.emplace(keyless, token);
  QImageReader reader(device, format);
  readAsNamed(reader);

  // size() reads the header only; nothing large is allocated before this
  // check. Every accepted format states its size: no size, no decode.
  const QSize declared = reader.size();
  if (givenUp())
    return withdrawnDecode();
  if (!withinImageLimits(declared))
    return {};

  // The header size is the stored frame; a quarter-turn orientation swaps it.
  QSize shown = declared;
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  if (turned)
    shown.transpose();

  // JPEG and WebP decoders scale themselves (a JPEG by DCT scaling) when
  // given a size; Qt scales the others after decoding, in their stored
  // format, which turns a one-bit palette picture black: those are decoded
  // whole, made 32-bit and scaled below.
  const bool decoderScales = format == "jpeg" || format == "webp";
  QSize target = decoderScales ? targetSize(shown, size) : QSize();
  if (target.isValid()) {
    if (turned)
      target.transpose(); // the reader scales the stored frame before turning it
    reader.setScaledSize(target);
  }

  // Room for the frame (at the scaled size when the decoder scales) among
  // the decodes in flight; waits here, before anything large is allocated.
  const std::optional<DecodeMemoryBudget::Reservation> room = decodeMemoryBudget().reserveUntil(
      decodeReservationBytes(target.isValid() ? target : declared), decodeUseOf(size), token);
  if (!room)
    return withdrawnDecode();

  QImage image;
  bool read = false;
  bool jpegTried = false;
  if (format == "jpeg" && device == &file && file.seek(0)) {
    // Photographs take the JPEG road (jpeg_rows.h); the rest is Qt's.
    jpegTried = true;
    if (std::optional<JpegRows> jpeg = JpegRows::open(file)) {
      JpegRows::Result rows = jpeg->decode(target, reader.transformation(), token);
      if (rows.withdrawn || givenUp())
        return withdrawnDecode();
      image = std::move(rows.image);
      read = !image.isNull();
    }
  }
  if (!read && jpegTried) {
    // Read from the start again by a reader of its own: the first one has
    // read the header already.
    if (!file.seek(0))
      return givenUp() ? withdrawnDecode() : DecodedImage{};
    QImageReader again(&file, format);
    readAsNamed(again);
    if (target.isValid())
      again.setScaledSize(target);
    read = again.read(&image);
  } else if (!read) {
    read = reader.read(&image);
  }
  // A reader whose reads failed may still hand back a picture (libjpeg
  // fills what it missed with grey): a withdrawn decode is never shown.
  if (givenUp())
    return withdrawnDecode();
  if (!read || image.isNull())
    return {};
  if (colourKey)
    applyColourKey(image, *colourKey);
  // A picture with its own colour profile is shown in sRGB, the space the
  // screen is drawn in; converted here, off the interface thread.
  if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb) {
    if (givenUp())
      return withdrawnDecode();
    image.convertToColorSpace(QColorSpace::SRgb);
  }
  // Every picture leaves here in one of the two formats the raster painter
  // draws exactly and fast, whatever the file held: a palette or one-bit
  // picture is slow to paint (and drawn as a stipple mask when used as a
  // brush), and Qt 6.4 draws a 16-bit picture (a 16-bit PNG, with
  // transparency or not) scaled without filtering squeezed, striped and
  // reading past its pixels. The screen shows 8 bits a channel anyway.
  switch (image.format()) {
  case QImage::Format_RGB32:
  case QImage::Format_ARGB32_Premultiplied: break;
  default:
    if (givenUp())
      return withdrawnDecode();
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    break;
  }

  DecodedImage decoded;
  decoded.fullSize = target.isValid() ? shown : image.size();
  // A decoder that ignored the scaled size is scaled after decoding.
  const QSize wanted = targetSize(image.size(), size);
  if (wanted.isValid()) {
    if (givenUp())
      return withdrawnDecode();
    image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (givenUp())
    return withdrawnDecode();
  decoded.image = std::move(image);
  return decoded;
}
