#include "services/rotation/rotate_gif.h"

#include "services/rotation/rotate_error.h"
#include "services/rotation/rotate_geometry.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>

namespace {

struct ReadCursor
{
  const QByteArray *data;
  qsizetype position = 0;
};

int readFromBytes(GifFileType *gif, GifByteType *buffer, int length)
{
  auto *cursor = static_cast<ReadCursor *>(gif->UserData);
  const qsizetype count = qMin<qsizetype>(length, cursor->data->size() - cursor->position);
  if (count <= 0)
    return 0;
  std::memcpy(buffer, cursor->data->constData() + cursor->position, size_t(count));
  cursor->position += count;
  return int(count);
}

int appendToBytes(GifFileType *gif, const GifByteType *buffer, int length)
{
  static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(buffer), length);
  return length;
}

struct DecoderCloser
{
  void operator()(GifFileType *gif) const { DGifCloseFile(gif, nullptr); }
};

// Closing writes the trailer and frees the handle, whatever happened before.
class GifWriter
{
public:
  GifWriter()
  {
    int error = 0;
    m_gif = EGifOpen(&m_bytes, appendToBytes, &error);
    if (!m_gif)
      throw RotateError(QStringLiteral("GIF encoder: %1").arg(QString::fromLatin1(GifErrorString(error))));
  }
  ~GifWriter()
  {
    if (m_gif)
      EGifCloseFile(m_gif, nullptr);
  }
  GifFileType *get() const { return m_gif; }
  void check(int rc, const char *step) const
  {
    if (rc == GIF_ERROR)
      throw RotateError(QStringLiteral("GIF encoder (%1): %2")
                            .arg(QLatin1String(step), QString::fromLatin1(GifErrorString(m_gif->Error))));
  }
  QByteArray finish()
  {
    int error = 0;
    GifFileType *gif = std::exchange(m_gif, nullptr);
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
      throw RotateError(QStringLiteral("GIF encoder: %1").arg(QString::fromLatin1(GifErrorString(error))));
    return m_bytes;
  }

private:
  QByteArray m_bytes;
  GifFileType *m_gif = nullptr;
};

// Writes extension blocks as giflib stores them: a function block followed
// by its continuation sub-blocks forms one extension.
void writeExtensions(const GifWriter &out, const ExtensionBlock *blocks, int count)
{
  for (int i = 0; i < count; ++i) {
    const ExtensionBlock &block = blocks[i];
    if (block.Function != CONTINUE_EXT_FUNC_CODE)
      out.check(EGifPutExtensionLeader(out.get(), block.Function), "extension");
    out.check(EGifPutExtensionBlock(out.get(), block.ByteCount, block.Bytes), "extension");
    if (i == count - 1 || blocks[i + 1].Function != CONTINUE_EXT_FUNC_CODE)
      out.check(EGifPutExtensionTrailer(out.get()), "extension");
  }
}

bool hasExtensions(const GifFileType *gif)
{
  if (gif->ExtensionBlockCount > 0)
    return true;
  for (int i = 0; i < gif->ImageCount; ++i)
    if (gif->SavedImages[i].ExtensionBlockCount > 0)
      return true;
  return false;
}

} // namespace

bool looksLikeGif(const QByteArray &bytes)
{
  return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}

std::optional<QByteArray> rotateGif(const QByteArray &gifBytes, int turns)
{
  ReadCursor cursor{&gifBytes};
  int error = 0;
  std::unique_ptr<GifFileType, DecoderCloser> in(DGifOpen(&cursor, readFromBytes, &error));
  if (!in || DGifSlurp(in.get()) == GIF_ERROR || in->ImageCount < 1)
    return std::nullopt;

  // Frames reaching past the logical screen (tolerated by browsers) widen
  // it, so that turned rectangles never get negative positions.
  int canvasWidth = in->SWidth, canvasHeight = in->SHeight;
  for (int i = 0; i < in->ImageCount; ++i) {
    const GifImageDesc &d = in->SavedImages[i].ImageDesc;
    if (d.Left < 0 || d.Top < 0 || d.Width < 0 || d.Height < 0 || !in->SavedImages[i].RasterBits)
      return std::nullopt;
    canvasWidth = qMax(canvasWidth, d.Left + d.Width);
    canvasHeight = qMax(canvasHeight, d.Top + d.Height);
  }
  const bool swap = turns & 1;

  GifWriter out;
  out.get()->AspectByte = in->AspectByte;
  EGifSetGifVersion(out.get(), hasExtensions(in.get()));
  out.check(EGifPutScreenDesc(out.get(), swap ? canvasHeight : canvasWidth, swap ? canvasWidth : canvasHeight,
                              qMax(1, in->SColorResolution), in->SBackGroundColor, in->SColorMap),
            "screen");
  for (int i = 0; i < in->ImageCount; ++i) {
    const SavedImage &frame = in->SavedImages[i];
    const GifImageDesc &d = frame.ImageDesc;
    writeExtensions(out, frame.ExtensionBlocks, frame.ExtensionBlockCount);
    const QRect turned = rotateRect(QRect(d.Left, d.Top, d.Width, d.Height), canvasWidth, canvasHeight, turns);
    QByteArray pixels = rotatePixels(frame.RasterBits, d.Width, d.Height, d.Width, 1, turns);
    // giflib 5.2.1 drops, without freeing, the previous frame's local
    // palette when a frame has none: free it first.
    if (!d.ColorMap && out.get()->Image.ColorMap) {
      GifFreeMapObject(out.get()->Image.ColorMap);
      out.get()->Image.ColorMap = nullptr;
    }
    // giflib holds the rows de-interlaced and writes them in order.
    out.check(EGifPutImageDesc(out.get(), turned.x(), turned.y(), turned.width(), turned.height(), false,
                               d.ColorMap),
              "frame");
    auto *row = reinterpret_cast<GifPixelType *>(pixels.data());
    for (int y = 0; y < turned.height(); ++y, row += turned.width())
      out.check(EGifPutLine(out.get(), row, turned.width()), "pixels");
  }
  writeExtensions(out, in->ExtensionBlocks, in->ExtensionBlockCount);
  return out.finish();
}

QByteArray encodeStillGif(const QImage &image)
{
  QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
  if (indexed.isNull())
    throw RotateError(QStringLiteral("GIF encoder: no palette image"));
  const int colorCount = qMax(2, int(indexed.colorCount()));
  const int mapSize = 1 << GifBitSize(colorCount);
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> map(GifMakeMapObject(mapSize, nullptr),
                                                                  GifFreeMapObject);
  if (!map)
    throw RotateError(QStringLiteral("GIF encoder: no colour map"));
  int transparent = NO_TRANSPARENT_COLOR;
  for (int i = 0; i < mapSize; ++i) {
    const QRgb c = i < indexed.colorCount() ? indexed.color(i) : 0;
    map->Colors[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    if (transparent == NO_TRANSPARENT_COLOR && i < indexed.colorCount() && qAlpha(c) == 0)
      transparent = i;
  }

  GifWriter out;
  EGifSetGifVersion(out.get(), transparent != NO_TRANSPARENT_COLOR);
  out.check(EGifPutScreenDesc(out.get(), indexed.width(), indexed.height(), 8, 0, map.get()), "screen");
  if (transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, transparent};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    out.check(EGifPutExtension(out.get(), GRAPHICS_EXT_FUNC_CODE, int(length), extension), "transparency");
  }
  out.check(EGifPutImageDesc(out.get(), 0, 0, indexed.width(), indexed.height(), false, nullptr), "frame");
  for (int y = 0; y < indexed.height(); ++y) {
    QByteArray row(reinterpret_cast<const char *>(indexed.constScanLine(y)), indexed.width());
    out.check(EGifPutLine(out.get(), reinterpret_cast<GifPixelType *>(row.data()), indexed.width()), "pixels");
  }
  return out.finish();
}
