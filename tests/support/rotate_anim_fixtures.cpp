/*
 * Builds animated GIF and WebP files in memory with giflib and libwebp, and decodes them again so
 * that a test can compare frames, timing and loop count. The GIF side goes through two callbacks
 * that append to or consume a QByteArray; the WebP side copies buffers that libwebp allocated and
 * then frees them. The remaining functions patch a finished file's bytes at offsets taken from its
 * block or chunk layout, to make damaged files or files with false sizes. Failures show as empty
 * results, and each function frees its library handles before returning.
 */
#include "support/rotate_anim_fixtures.h"

#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>

namespace rotatefixtures {

namespace {

int appendOut(GifFileType *gif, const GifByteType *data, int length)
{
  static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
  return length;
}

struct InCursor
{
  const QByteArray *bytes;
  qsizetype at = 0;
};

// Serves giflib from the cursor, giving at most what is left: with 3 bytes remaining, a request
// for 10 returns 3, and later ones return 0. giflib takes a short count as a read error, so
// truncated input fails instead of running past the array.
int readIn(GifFileType *gif, GifByteType *data, int length)
{
  auto *c = static_cast<InCursor *>(gif->UserData);
  const int n = int(qMin<qsizetype>(length, c->bytes->size() - c->at));
  std::memcpy(data, c->bytes->constData() + c->at, size_t(qMax(0, n)));
  c->at += qMax(0, n);
  return qMax(0, n);
}

// Pads the palette with black up to a power of two, since GifMakeMapObject refuses other sizes: 5
// colours give a map of 8, and an empty or one-colour palette gives 2. The caller frees the map.
ColorMapObject *makeMap(const QList<QRgb> &palette)
{
  const int size = 1 << GifBitSize(qMax(2, int(palette.size())));
  ColorMapObject *map = GifMakeMapObject(size, nullptr);
  for (int i = 0; i < size; ++i) {
    const QRgb c = i < palette.size() ? palette[i] : 0;
    map->Colors[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
  }
  return map;
}

// A null map gives an empty list, which in GifFrame means that the global palette applies. The
// padding of makeMap is read back too, so a palette written with 5 colours returns with 8.
QList<QRgb> paletteOf(const ColorMapObject *map)
{
  QList<QRgb> palette;
  if (map)
    for (int i = 0; i < map->ColorCount; ++i)
      palette.append(qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
  return palette;
}

} // namespace

QByteArray writeGif(const GifFile &gif)
{
  QByteArray out;
  int error = 0;
  GifFileType *file = EGifOpen(&out, appendOut, &error);
  if (!file)
    return {};
  // Selects GIF89a, which the extension blocks below need. It must come before the screen
  // descriptor, because that call writes the version header.
  EGifSetGifVersion(file, true);
  ColorMapObject *global = makeMap(gif.globalPalette);
  bool ok = EGifPutScreenDesc(file, gif.width, gif.height, 8, 0, global) == GIF_OK;
  // giflib keeps its own copy of the map, so this one can go at once, whether or not the call
  // succeeded.
  GifFreeMapObject(global);
  if (ok && gif.loopCount >= 0) {
    // The loop data is a sub-block id of 1, then the count with its low byte first: 300 becomes 1,
    // 44, 1.
    const GifByteType loop[3] = {1, GifByteType(gif.loopCount & 0xFF), GifByteType(gif.loopCount >> 8)};
    ok = EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(file, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(file, 3, loop) == GIF_OK && EGifPutExtensionTrailer(file) == GIF_OK;
  }
  if (ok && !gif.comment.isEmpty())
    ok = EGifPutComment(file, gif.comment.constData()) == GIF_OK;
  for (const GifFrame &f : gif.frames) {
    if (!ok)
      break;
    // A graphics control block applies to the image that follows it, so it is written before the
    // frame's descriptor.
    GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparentIndex};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    ColorMapObject *local = f.localPalette.isEmpty() ? nullptr : makeMap(f.localPalette);
    if (!local && file->Image.ColorMap) { // giflib 5.2.1 would leak it
      GifFreeMapObject(file->Image.ColorMap);
      file->Image.ColorMap = nullptr;
    }
    ok = ok && EGifPutImageDesc(file, f.rect.x(), f.rect.y(), f.rect.width(), f.rect.height(), f.interlaced,
                                local) == GIF_OK;
    if (local)
      GifFreeMapObject(local);
    QList<int> rows;
    // giflib writes rows in the order it receives them, even when the descriptor says interlaced,
    // so the four passes are laid out here. For a height of 10 the order is 0, 8, then 4, then 2,
    // 6, then 1, 3, 5, 7, 9.
    if (f.interlaced) {
      const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = offsets[pass]; y < f.rect.height(); y += steps[pass])
          rows.append(y);
    } else {
      for (int y = 0; y < f.rect.height(); ++y)
        rows.append(y);
    }
    // EGifPutLine wants a non-const pointer, hence the copy. Row y is read from y * width, so
    // indexes must hold the full width * height bytes.
    QByteArray pixels = f.indexes;
    for (int y : rows)
      ok = ok && EGifPutLine(file, reinterpret_cast<GifPixelType *>(pixels.data()) + y * f.rect.width(),
                             f.rect.width()) == GIF_OK;
  }
  // The close comes first in the condition so that the handle is released even after an earlier
  // error. It also writes the file's trailer, so out is complete only after it.
  if (EGifCloseFile(file, &error) != GIF_OK || !ok)
    return {};
  return out;
}

GifFile readGif(const QByteArray &bytes)
{
  GifFile result;
  InCursor cursor{&bytes};
  int error = 0;
  GifFileType *file = DGifOpen(&cursor, readIn, &error);
  if (!file)
    return result;
  // DGifSlurp puts interlaced rows back in top-down order, so indexes compare directly with what
  // writeGif was given, whatever the interlace flag.
  if (DGifSlurp(file) == GIF_OK) {
    result.width = file->SWidth;
    result.height = file->SHeight;
    result.globalPalette = paletteOf(file->SColorMap);
    for (int i = 0; i < file->ImageCount; ++i) {
      const SavedImage &s = file->SavedImages[i];
      GifFrame f;
      f.rect = QRect(s.ImageDesc.Left, s.ImageDesc.Top, s.ImageDesc.Width, s.ImageDesc.Height);
      f.localPalette = paletteOf(s.ImageDesc.ColorMap);
      f.interlaced = s.ImageDesc.Interlace;
      f.indexes = QByteArray(reinterpret_cast<const char *>(s.RasterBits),
                             qsizetype(f.rect.width()) * f.rect.height());
      GraphicsControlBlock gcb;
      // A frame without a graphics control block keeps the defaults of GifFrame: no delay,
      // disposal 0 and no transparent index.
      if (DGifSavedExtensionToGCB(file, i, &gcb) == GIF_OK) {
        f.delay = gcb.DelayTime;
        f.disposal = gcb.DisposalMode;
        f.transparentIndex = gcb.TransparentColor;
      }
      // giflib attaches extensions to the image after them, so the file-wide loop count and
      // comment are found among a frame's blocks. The loop data is the entry right after the
      // application id; its bytes 44, 1 give 44 + 256 = 300. A later comment replaces an earlier
      // one.
      for (int e = 0; e < s.ExtensionBlockCount; ++e) {
        const ExtensionBlock &b = s.ExtensionBlocks[e];
        if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
            std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < s.ExtensionBlockCount &&
            s.ExtensionBlocks[e + 1].ByteCount >= 3)
          result.loopCount = s.ExtensionBlocks[e + 1].Bytes[1] | s.ExtensionBlocks[e + 1].Bytes[2] << 8;
        if (b.Function == COMMENT_EXT_FUNC_CODE)
          result.comment = QByteArray(reinterpret_cast<const char *>(b.Bytes), b.ByteCount);
      }
      result.frames.append(f);
    }
  }
  DGifCloseFile(file, &error);
  return result;
}

QByteArray writeWebpAnimation(const WebpAnimation &animation)
{
  if (animation.frames.isEmpty())
    return {};
  // The first frame sets the canvas, and the encoder refuses a frame of another size, which makes
  // the whole result empty.
  const QSize size = animation.frames.first().size();
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  options.anim_params.loop_count = animation.loopCount;
  WebPAnimEncoder *encoder = WebPAnimEncoderNew(size.width(), size.height(), &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  bool ok = encoder != nullptr;
  for (int i = 0; ok && i < animation.frames.size(); ++i) {
    const QImage rgba = animation.frames[i].convertToFormat(QImage::Format_RGBA8888);
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Must be set before the import, so that the pixels land in the ARGB buffer that lossless
    // coding works from, without a trip through YUV.
    picture.use_argb = 1;
    picture.width = rgba.width();
    picture.height = rgba.height();
    ok = WebPPictureImportRGBA(&picture, rgba.constBits(), int(rgba.bytesPerLine())) &&
         WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    // The encoder takes start times, not durations: 50 and 70 ms give starts 0 and 50 and an end
    // of 120. A frame with no duration listed counts as 100 ms.
    timestamp += animation.durations.value(i, 100);
  }
  WebPData data;
  WebPDataInit(&data);
  // The null picture ends the sequence, and its timestamp fixes how long the last frame lasts. It
  // has to come before the assembly.
  ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) &&
       WebPAnimEncoderAssemble(encoder, &data);
  QByteArray out =
      ok ? QByteArray(reinterpret_cast<const char *>(data.bytes), qsizetype(data.size)) : QByteArray();
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

// Each image is the whole canvas after blending and disposal, not the stored sub-rectangle. A
// frame that fails to decode ends the loop, and the frames before it are kept.
WebpAnimation readWebpAnimation(const QByteArray &bytes)
{
  WebpAnimation result;
  const WebPData data{reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder)
    return result;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  result.loopCount = int(info.loop_count);
  int previous = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t *canvas = nullptr;
    int end = 0;
    if (!WebPAnimDecoderGetNext(decoder, &canvas, &end))
      break;
    // The canvas belongs to the decoder and is overwritten by the next frame, so the image needs a
    // deep copy.
    result.frames.append(
        QImage(canvas, int(info.canvas_width), int(info.canvas_height), QImage::Format_RGBA8888).copy());
    // libwebp reports when a frame ends, so the duration is the gap to the previous end: ends of
    // 50 and 120 give 50 and 70.
    result.durations.append(end - previous);
    previous = end;
  }
  WebPAnimDecoderDelete(decoder);
  return result;
}

// The simple lossless call may alter colours under fully transparent pixels, so compare such
// images premultiplied. A failed encode has size 0 and gives an empty array.
QByteArray writeWebpStill(const QImage &image, bool lossless, int quality)
{
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  uint8_t *out = nullptr;
  const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.constBits(), rgba.width(), rgba.height(),
                                                        int(rgba.bytesPerLine()), &out)
                               : WebPEncodeRGBA(rgba.constBits(), rgba.width(), rgba.height(),
                                                int(rgba.bytesPerLine()), float(quality), &out);
  QByteArray result(reinterpret_cast<const char *>(out), qsizetype(size));
  WebPFree(out);
  return result;
}

int webpStillFormat(const QByteArray &bytes, bool *hasAlpha)
{
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                      &features) != VP8_STATUS_OK ||
      features.has_animation)
    return 0;
  // Written only for a still file that parses; when the result is 0 the caller's variable keeps
  // its old value.
  if (hasAlpha)
    *hasAlpha = features.has_alpha;
  return features.format;
}

// The mux rebuilds the container, so a plain file gains the extended header that metadata needs.
// The fourcc must have four characters, as in "XMP " with its space.
QByteArray withWebpChunk(const QByteArray &webp, const char *fourcc, const QByteArray &payload)
{
  const WebPData data{reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size())};
  WebPMux *mux = WebPMuxCreate(&data, 1);
  const WebPData chunk{reinterpret_cast<const uint8_t *>(payload.constData()), size_t(payload.size())};
  WebPData out;
  WebPDataInit(&out);
  QByteArray result;
  if (mux && WebPMuxSetChunk(mux, fourcc, &chunk, 1) == WEBP_MUX_OK &&
      WebPMuxAssemble(mux, &out) == WEBP_MUX_OK)
    result = QByteArray(reinterpret_cast<const char *>(out.bytes), qsizetype(out.size));
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  return result;
}

QByteArray webpChunk(const QByteArray &webp, const char *fourcc)
{
  const WebPData data{reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size())};
  // Without copying, the mux points into webp, and the chunk found is a view as well; the result
  // is therefore copied out before the mux is deleted.
  WebPMux *mux = WebPMuxCreate(&data, 0);
  WebPData chunk;
  QByteArray result;
  if (mux && WebPMuxGetChunk(mux, fourcc, &chunk) == WEBP_MUX_OK)
    result = QByteArray(reinterpret_cast<const char *>(chunk.bytes), qsizetype(chunk.size));
  WebPMuxDelete(mux);
  return result;
}

QList<qsizetype> gifFrameOffsets(const QByteArray &gif)
{
  QList<qsizetype> offsets;
  const auto *d = reinterpret_cast<const uchar *>(gif.constData());
  if (gif.size() < 13)
    return offsets;
  // The header and screen descriptor take 13 bytes, and the flags in byte 10 tell whether a colour
  // table follows and how long it is. Flags 0x81 mean 4 colours, 12 bytes, so the first block is
  // at 25.
  qsizetype pos = 13 + ((d[10] & 0x80) ? 3 * (qsizetype(2) << (d[10] & 7)) : 0);
  // Steps over length-prefixed sub-blocks up to the zero length that closes the chain, then over
  // that zero.
  auto skipBlocks = [&] {
    while (pos < gif.size() && d[pos] != 0)
      pos += 1 + d[pos];
    ++pos;
  };
  while (pos < gif.size()) {
    if (d[pos] == 0x21) {
      pos += 2;
      skipBlocks();
    } else if (d[pos] == 0x2C && pos + 10 < gif.size()) {
      offsets.append(pos);
      const uchar flags = d[pos + 9];
      // Skips the 10-byte descriptor, the local colour table if there is one, and the byte with
      // the LZW minimum code size.
      pos += 10 + ((flags & 0x80) ? 3 * (qsizetype(2) << (flags & 7)) : 0) + 1;
      skipBlocks();
    } else {
      // The trailer, or a byte that starts no known block, ends the walk; offsets found so far are
      // still returned.
      break;
    }
  }
  return offsets;
}

QByteArray gifWithBadLzw(const QByteArray &gif, int index)
{
  const QList<qsizetype> offsets = gifFrameOffsets(gif);
  if (index >= offsets.size())
    return {};
  QByteArray out = gif;
  const uchar flags = uchar(out[offsets[index] + 9]);
  const qsizetype data = offsets[index] + 10 + ((flags & 0x80) ? 3 * (qsizetype(2) << (flags & 7)) : 0) + 1;
  const int length = uchar(out[data]);
  // Fills only the first sub-block and keeps its length byte, so the block structure still parses.
  // With a minimum code size of 2, the first 3-bit code reads as 7 while only codes up to 5 are
  // defined.
  for (int i = 1; i <= length; ++i)
    out[data + i] = char(0xFF);
  return out;
}

QByteArray webpWithCanvas(const QByteArray &webp, quint32 width, quint32 height)
{
  const qsizetype at = webp.indexOf("VP8X");
  if (at < 0)
    return {};
  QByteArray out = webp;
  for (int i = 0; i < 3; ++i) {
    // The canvas fields start 12 bytes into the chunk, after its header and 4 bytes of flags. Each
    // is a 24-bit little-endian side minus one: 1000 is stored as 999, bytes E7 03 00.
    out[at + 12 + i] = char(((width - 1) >> (8 * i)) & 0xFF);
    out[at + 15 + i] = char(((height - 1) >> (8 * i)) & 0xFF);
  }
  return out;
}

QByteArray webpWithDamagedFrame(const QByteArray &webp, int index)
{
  qsizetype at = -1;
  for (int i = 0; i <= index; ++i) {
    at = webp.indexOf("ANMF", at + 1);
    if (at < 0)
      return {};
  }
  QByteArray out = webp;
  // ANMF: 8-byte chunk header, 16 bytes of frame fields, then the image
  // chunk (8-byte header, 5-byte VP8L header, the entropy-coded data).
  const qsizetype size = qsizetype(quint32(uchar(out[at + 4])) | quint32(uchar(out[at + 5])) << 8 |
                                   quint32(uchar(out[at + 6])) << 16);
  // Starts 37 bytes into the chunk and stops at the end of its payload: a size of 60 overwrites
  // offsets 37 to 67. A payload of 29 bytes or fewer is left as it was.
  for (qsizetype i = at + 8 + 16 + 8 + 5; i < at + 8 + size; ++i)
    out[i] = char(0xFF);
  return out;
}

} // namespace rotatefixtures
