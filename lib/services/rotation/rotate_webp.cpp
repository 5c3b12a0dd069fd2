/*
 * Turns WebP data and encodes it as WebP again, working on byte arrays in memory. rotateWebp reads
 * the declared layout and checks the budget first, then takes the still path or the animation
 * path. The animation path pulls canvases from libwebp's decoder, turns each one and passes it to
 * AnimationWriter. If that path gives up, the frames Qt can show go through the same writer
 * instead. Metadata is read from the source bytes and attached after encoding, since the encoded
 * output starts without it.
 */
#include "services/rotation/rotate_webp.h"

#include "services/rotation/exif_orientation.h"
#include "services/rotation/rotate_decode.h"
#include "services/rotation/rotate_error.h"
#include "services/rotation/rotate_geometry.h"
#include "services/rotation/rotation_budget.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <optional>

namespace {

constexpr float kLossyQuality = 95.0f;

// Makes libwebp's free function part of the type, so each handle below is released when its scope
// ends, on a throw or an early return too.
template <typename T, void (*Free)(T *)> struct Deleter
{
  void operator()(T *p) const { Free(p); }
};
using Demux = std::unique_ptr<WebPDemuxer, Deleter<WebPDemuxer, WebPDemuxDelete>>;
using AnimDecoder = std::unique_ptr<WebPAnimDecoder, Deleter<WebPAnimDecoder, WebPAnimDecoderDelete>>;
using AnimEncoder = std::unique_ptr<WebPAnimEncoder, Deleter<WebPAnimEncoder, WebPAnimEncoderDelete>>;
using Mux = std::unique_ptr<WebPMux, Deleter<WebPMux, WebPMuxDelete>>;

// A view, not a copy: the byte array must stay alive and unmodified for as long as the result, or
// a demuxer made from it, is in use.
WebPData dataOf(const QByteArray &bytes)
{
  return {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
}

// A picture that frees its buffers on every path.
struct Picture
{
  WebPPicture pic;
  Picture() { WebPPictureInit(&pic); }
  ~Picture() { WebPPictureFree(&pic); }
  // Expects 4-byte pixels in R, G, B, A order, so callers convert first. The size must be set
  // before the import, which allocates its buffer from it, and use_argb sends the pixels to the
  // ARGB plane that lossless encoding needs.
  void importRgba(const QImage &rgba)
  {
    pic.use_argb = 1;
    pic.width = rgba.width();
    pic.height = rgba.height();
    if (!WebPPictureImportRGBA(&pic, rgba.constBits(), int(rgba.bytesPerLine())))
      throw RotateError(QStringLiteral("WebP encoder: out of memory"));
  }
};

WebPConfig configFor(bool lossless)
{
  WebPConfig config;
  if (!WebPConfigInit(&config))
    throw RotateError(QStringLiteral("WebP encoder: version mismatch"));
  if (lossless) {
    config.lossless = 1;
    config.exact = 1; // keep the colour of fully transparent pixels
  } else {
    // The other fields keep libwebp's defaults, among them an alpha quality of 100, which leaves
    // transparency lossless.
    config.quality = kLossyQuality;
  }
  return config;
}

// An empty array means the chunk is absent, and withMetadata then skips it.
struct Metadata
{
  QByteArray icc, exif, xmp;
};

// When the demuxer rejects the file the result is empty rather than an error, so the turned
// picture is still written, just without these chunks.
Metadata metadataOf(const QByteArray &webp)
{
  Metadata m;
  const WebPData data = dataOf(webp);
  Demux demux(WebPDemux(&data));
  if (!demux)
    return m;
  auto chunk = [&](const char *fourcc) {
    WebPChunkIterator it;
    QByteArray bytes;
    // Takes the first chunk of that name and copies it, because the iterator points into the
    // source bytes.
    if (WebPDemuxGetChunk(demux.get(), fourcc, 1, &it))
      bytes = QByteArray(reinterpret_cast<const char *>(it.chunk.bytes), qsizetype(it.chunk.size));
    WebPDemuxReleaseChunkIterator(&it);
    return bytes;
  };
  m.icc = chunk("ICCP");
  m.exif = chunk("EXIF");
  m.xmp = chunk("XMP ");
  if (!m.exif.isEmpty()) {
    // The pixels are written already upright, so an orientation left in the EXIF data would make a
    // viewer turn them a second time. Only the TIFF part is edited and put back at its own offset;
    // when the reset reports false the payload stays as it was.
    const TiffSpan span = tiffInExifPayload(m.exif, 0, m.exif.size());
    QByteArray tiff = m.exif.mid(span.offset, span.length);
    if (span.length > 0 && resetTiffOrientation(tiff))
      m.exif.replace(span.offset, span.length, tiff);
  }
  return m;
}

QByteArray withMetadata(const QByteArray &encoded, const Metadata &m)
{
  if (m.icc.isEmpty() && m.exif.isEmpty() && m.xmp.isEmpty())
    return encoded;
  const WebPData data = dataOf(encoded);
  // The 1 makes the muxer copy its input, here and in WebPMuxSetChunk, so it does not depend on
  // the arrays behind the views.
  Mux mux(WebPMuxCreate(&data, 1));
  if (!mux)
    throw RotateError(QStringLiteral("WebP muxer: cannot read the encoded image"));
  const std::pair<const char *, const QByteArray *> chunks[] = {
      {"ICCP", &m.icc}, {"EXIF", &m.exif}, {"XMP ", &m.xmp}};
  for (const auto &[fourcc, bytes] : chunks) {
    if (bytes->isEmpty())
      continue;
    const WebPData chunk = dataOf(*bytes);
    if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK)
      throw RotateError(QStringLiteral("WebP muxer: cannot add %1").arg(QLatin1String(fourcc)));
  }
  WebPData out;
  WebPDataInit(&out);
  if (WebPMuxAssemble(mux.get(), &out) != WEBP_MUX_OK)
    throw RotateError(QStringLiteral("WebP muxer: cannot assemble"));
  // Copied out before WebPDataClear frees the muxer's buffer.
  QByteArray result(reinterpret_cast<const char *>(out.bytes), qsizetype(out.size));
  WebPDataClear(&out);
  return result;
}

// True when every frame of the file is VP8L (lossless) data.
bool allFramesLossless(const QByteArray &webp)
{
  const WebPData data = dataOf(webp);
  Demux demux(WebPDemux(&data));
  if (!demux)
    return false;
  WebPIterator it;
  if (!WebPDemuxGetFrame(demux.get(), 1, &it))
    return false;
  bool lossless = true;
  // Frames count from 1, and the loop stops at the first that is not lossless (format 2). One
  // lossy frame among ten therefore gives false, and the whole animation is then written lossy.
  do {
    WebPBitstreamFeatures features;
    lossless = lossless && WebPGetFeatures(it.fragment.bytes, it.fragment.size, &features) == VP8_STATUS_OK &&
               features.format == 2;
  } while (lossless && WebPDemuxNextFrame(&it));
  WebPDemuxReleaseIterator(&it);
  return lossless;
}

// Qt's auto-transform, applied the way Qt applies it.
QImage applyTransformation(const QImage &image, QImageIOHandler::Transformations t)
{
  if (t == QImageIOHandler::TransformationNone)
    return image;
  // Mirror and flip come before the quarter turn, the order Qt defines. A 270 degree rotation is
  // all three flags together: mirror plus flip makes 180 degrees, and the turn adds the last 90.
  QImage out =
      image.mirrored(t & QImageIOHandler::TransformationMirror, t & QImageIOHandler::TransformationFlip);
  return (t & QImageIOHandler::TransformationRotate90) ? turnImage(out, 1) : out;
}

QByteArray rotateStill(const QByteArray &webp, int turns, bool lossless)
{
  QImage turned;
  {
    int width = 0, height = 0;
    uint8_t *rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size()),
                                   &width, &height);
    if (!rgba)
      throw RotateError(QStringLiteral("The WebP picture cannot be decoded"));
    // libwebp's buffer, freed with the image: no copy of a large picture.
    const QImage decoded(rgba, width, height, width * 4, QImage::Format_RGBA8888, WebPFree, rgba);
    // The stored orientation is applied first, so that turns counts from the picture as displayed.
    turned = turnImage(applyTransformation(decoded, displayTransformation(webp)), turns);
  }
  return withMetadata(encodeStillWebp(turned, lossless), metadataOf(webp));
}

// An animation written frame by frame; frames come turned, canvas-sized.
class AnimationWriter
{
public:
  AnimationWriter(QSize canvas, int loopCount, uint32_t background, bool lossless)
      : m_config(configFor(lossless))
  {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
      throw RotateError(QStringLiteral("WebP encoder: version mismatch"));
    options.anim_params.loop_count = loopCount;
    options.anim_params.bgcolor = background;
    m_encoder.reset(WebPAnimEncoderNew(canvas.width(), canvas.height(), &options));
    if (!m_encoder)
      throw RotateError(QStringLiteral("WebP encoder: cannot start the animation"));
  }

  // Start times must not go backwards from one call to the next. The picture is freed on return,
  // so the caller may reuse its pixels at once.
  void add(const QImage &rgba, int startMs)
  {
    Picture picture;
    picture.importRgba(rgba);
    if (!WebPAnimEncoderAdd(m_encoder.get(), &picture.pic, startMs, &m_config))
      throw RotateError(QStringLiteral("WebP encoder: %1")
                            .arg(QString::fromUtf8(WebPAnimEncoderGetError(m_encoder.get()))));
  }

  QByteArray finish(int endMs)
  {
    WebPData out;
    WebPDataInit(&out);
    // The null frame carries the end time, which gives the last frame its length: starts of 0, 100
    // and 200 with an end of 300 make it last 100 ms.
    if (!WebPAnimEncoderAdd(m_encoder.get(), nullptr, endMs, nullptr) ||
        !WebPAnimEncoderAssemble(m_encoder.get(), &out)) {
      WebPDataClear(&out);
      throw RotateError(QStringLiteral("WebP encoder: %1")
                            .arg(QString::fromUtf8(WebPAnimEncoderGetError(m_encoder.get()))));
    }
    const QByteArray encoded(reinterpret_cast<const char *>(out.bytes), qsizetype(out.size));
    WebPDataClear(&out);
    return encoded;
  }

private:
  WebPConfig m_config;
  AnimEncoder m_encoder;
};

// libwebp's own decoder, frame by frame; nothing when a frame cannot be
// decoded (the caller then turns what Qt shows).
std::optional<QByteArray> rotateAnimation(const QByteArray &webp, int turns, bool lossless)
{
  const WebPData data = dataOf(webp);
  WebPAnimDecoderOptions decoderOptions;
  if (!WebPAnimDecoderOptionsInit(&decoderOptions))
    return std::nullopt;
  decoderOptions.color_mode = MODE_RGBA;
  decoderOptions.use_threads = 0;
  AnimDecoder decoder(WebPAnimDecoderNew(&data, &decoderOptions));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0)
    return std::nullopt;

  const int width = int(info.canvas_width), height = int(info.canvas_height);
  const bool swap = turns & 1;
  AnimationWriter writer(swap ? QSize(height, width) : QSize(width, height), int(info.loop_count),
                         info.bgcolor, lossless);
  int start = 0; // the decoder gives each frame's end time; the encoder wants its start
  int end = 0;
  uint32_t frames = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    uint8_t *canvas = nullptr;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &end))
      return std::nullopt;
    // The canvas belongs to the decoder and is overwritten by the next frame. The image below
    // merely wraps the turned bytes, so they must outlive the add call.
    const QByteArray turned = rotatePixels(canvas, width, height, qsizetype(width) * 4, 4, turns);
    writer.add(QImage(reinterpret_cast<const uchar *>(turned.constData()), swap ? height : width,
                      swap ? width : height, QImage::Format_RGBA8888),
               start);
    // End times of 100, 250 and 350 become starts of 0, 100 and 250, and the final 350 goes to
    // finish.
    start = end;
    ++frames;
  }
  // A decoder that stops early without an error also counts as failure, so a shortened animation
  // is not returned as a whole one.
  if (frames != info.frame_count)
    return std::nullopt;
  return withMetadata(writer.finish(end), metadataOf(webp));
}

} // namespace

bool looksLikeWebp(const QByteArray &bytes)
{
  // Bytes 4 to 7 hold the RIFF size, which is not compared.
  return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
}

std::optional<DeclaredLayout> webpLayout(const QByteArray &webp)
{
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size()), &features) !=
      VP8_STATUS_OK)
    return std::nullopt;
  // The bitstream's size and one frame stand unless the demuxer accepts the file and replaces them
  // below.
  DeclaredLayout layout{QSize(features.width, features.height), 1, 4};
  requireWithinImageLimits(features.width, features.height);
  const WebPData data = dataOf(webp);
  // The demuxer only indexes the chunks: a few bytes a frame.
  if (const Demux demux(WebPDemux(&data)); demux) {
    const qint64 width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const qint64 height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    // Checked while still 64-bit, before the narrowing to int.
    requireWithinImageLimits(width, height);
    layout.canvas = QSize(int(width), int(height));
    layout.frameCount = qMax<qint64>(1, WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
  }
  return layout;
}

QByteArray rotateWebp(const QByteArray &webp, int turns)
{
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size()), &features) !=
      VP8_STATUS_OK)
    throw RotateError(QStringLiteral("The WebP file cannot be read"));
  // Has a value here, as the same WebPGetFeatures call has just succeeded on the same bytes; an
  // oversized canvas throws instead.
  const std::optional<DeclaredLayout> layout = webpLayout(webp);
  const qint64 pixels = qint64(layout->canvas.width()) * layout->canvas.height();
  if (!features.has_animation) {
    // The decoded picture and its turned copy, then the turned one and the
    // encoder.
    requireWithinBudget(qint64(webp.size()) + pixels * qMax(kTurnBytesPerPixel, 4 + kWebpEncodeBytesPerPixel),
                        QStringLiteral("this %1 x %2 WebP picture").arg(features.width).arg(features.height));
    return rotateStill(webp, turns, features.format == 2);
  }
  // For a 1000 x 1000 canvas the working part is 64,000,000 bytes and each frame adds 4,000,000,
  // so 520 frames can still fit while 521 are refused.
  requireWithinBudget(animationEstimate(pixels, layout->frameCount, webp.size()),
                      QStringLiteral("this WebP animation of %1 frames of %2 x %3")
                          .arg(layout->frameCount)
                          .arg(layout->canvas.width())
                          .arg(layout->canvas.height()));
  if (auto rotated = rotateAnimation(webp, turns, allFramesLossless(webp)))
    return *rotated;
  // A frame libwebp cannot decode: Qt shows the frames before it.
  return withMetadata(rotateDisplayedFramesToWebp(webp, turns), metadataOf(webp));
}

QByteArray rotateDisplayedFramesToWebp(const QByteArray &bytes, int turns)
{
  // The loop count and background as the file states them (Qt's reader
  // counts loops its own way); defaults for other content.
  int loopCount = 0;
  uint32_t background = 0xFFFFFFFF;
  const WebPData data = dataOf(bytes);
  // Content that is not WebP leaves the demuxer null and keeps the defaults, where a loop count of
  // 0 means endless.
  if (const Demux demux(looksLikeWebp(bytes) ? WebPDemux(&data) : nullptr); demux) {
    loopCount = int(WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT));
    background = WebPDemuxGetI(demux.get(), WEBP_FF_BACKGROUND_COLOR);
  }
  std::optional<AnimationWriter> writer;
  QSize canvas;
  int time = 0;
  readDisplayedFrames(bytes, [&](const DisplayedFrame &shown) {
    const QImage turned = turnImage(shown.image, turns).convertToFormat(QImage::Format_RGBA8888);
    // The encoder needs its canvas size up front, and that is known only once the first frame has
    // been turned.
    if (!writer) {
      canvas = turned.size();
      writer.emplace(canvas, loopCount, background, true);
    }
    if (turned.size() != canvas)
      throw RotateError(QStringLiteral("The frames of the animation differ in size"));
    writer->add(turned, time);
    // A delay of 0 counts as 1 ms so that start times keep rising: delays of 0, 40 and 100 give
    // starts of 0, 1 and 41 and an end of 141.
    time += qMax(shown.delayMs, 1);
  });
  return writer->finish(time);
}

QByteArray encodeStillWebp(const QImage &image, bool lossless)
{
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  // WebP stores at most 16383 pixels a side, a tighter limit per side than the pixel bound on the
  // whole picture.
  if (rgba.width() > WEBP_MAX_DIMENSION || rgba.height() > WEBP_MAX_DIMENSION)
    throw RotateError(QStringLiteral("WebP encoder: image too large"));
  const WebPConfig config = configFor(lossless);
  Picture picture;
  picture.importRgba(rgba); // WebPEncode makes the YUV planes itself for lossy
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.pic.writer = WebPMemoryWrite;
  picture.pic.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture.pic);
  // Copied and cleared before the result is checked, so the writer's buffer is freed on failure as
  // well.
  QByteArray bytes(reinterpret_cast<const char *>(writer.mem), qsizetype(writer.size));
  WebPMemoryWriterClear(&writer);
  if (!ok)
    throw RotateError(QStringLiteral("WebP encoder failed (code %1)").arg(int(picture.pic.error_code)));
  return bytes;
}
