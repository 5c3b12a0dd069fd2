#include "services/rotation/rotate_gif.h"

#include "services/rotation/rotate_error.h"
#include "services/rotation/rotate_geometry.h"
#include "services/rotation/rotation_budget.h"

#include <QtEndian>

#include <gif_lib.h>

#include <QBuffer>
#include <QImageReader>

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

// Skips a chain of data sub-blocks; false when the file ends inside it.
bool skipSubBlocks(const QByteArray &gif, qsizetype &pos)
{
  while (pos < gif.size()) {
    const int length = uchar(gif[pos++]);
    if (length == 0)
      return true;
    pos += length;
  }
  return false;
}

struct GifScan
{
  DeclaredLayout layout;
  qint64 framePixels = 0;  // all frames' rectangles
  qint64 largestFrame = 0; // pixels of the largest rectangle
};

std::optional<GifScan> scanGif(const QByteArray &gif)
{
  if (gif.size() < 13)
    return std::nullopt;
  const auto *d = reinterpret_cast<const uchar *>(gif.constData());
  GifScan scan;
  qint64 width = qFromLittleEndian<quint16>(d + 6), height = qFromLittleEndian<quint16>(d + 8);
  qsizetype pos = 13;
  if (d[10] & 0x80)
    pos += 3 * (qsizetype(2) << (d[10] & 7));
  qint64 frames = 0;
  while (pos < gif.size()) {
    const uchar kind = d[pos++];
    if (kind == 0x21) { // extension: label, then sub-blocks
      ++pos;
      if (!skipSubBlocks(gif, pos))
        break;
    } else if (kind == 0x2C) { // image descriptor
      if (pos + 9 > gif.size())
        break;
      const qint64 left = qFromLittleEndian<quint16>(d + pos), top = qFromLittleEndian<quint16>(d + pos + 2);
      const qint64 w = qFromLittleEndian<quint16>(d + pos + 4), h = qFromLittleEndian<quint16>(d + pos + 6);
      const uchar flags = d[pos + 8];
      pos += 9;
      if (flags & 0x80)
        pos += 3 * (qsizetype(2) << (flags & 7));
      ++frames;
      if (w > 0 && h > 0) {
        requireWithinImageLimits(w, h);
        scan.framePixels += w * h;
        scan.largestFrame = qMax(scan.largestFrame, w * h);
        width = qMax(width, left + w);
        height = qMax(height, top + h);
      }
      ++pos; // LZW minimum code size
      if (!skipSubBlocks(gif, pos))
        break;
    } else {
      break; // the trailer, or damage: nothing after it is read by anyone
    }
  }
  requireWithinImageLimits(width, height);
  scan.layout = DeclaredLayout{QSize(int(width), int(height)), qMax<qint64>(1, frames), 4};
  return scan;
}

struct IndexedFrame
{
  QImage indexed;
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> map{nullptr, GifFreeMapObject};
  int transparent = NO_TRANSPARENT_COLOR;
};

// A picture on a palette of its own: Qt reduces it to 256 colours (exact
// when it holds no more); a fully transparent colour is kept as the
// transparent index.
IndexedFrame toIndexed(const QImage &image)
{
  IndexedFrame frame;
  frame.indexed = image.convertToFormat(QImage::Format_Indexed8);
  if (frame.indexed.isNull())
    throw RotateError(QStringLiteral("GIF encoder: no palette image"));
  const int colorCount = qMax(2, int(frame.indexed.colorCount()));
  const int mapSize = 1 << GifBitSize(colorCount);
  frame.map.reset(GifMakeMapObject(mapSize, nullptr));
  if (!frame.map)
    throw RotateError(QStringLiteral("GIF encoder: no colour map"));
  for (int i = 0; i < mapSize; ++i) {
    const QRgb c = i < frame.indexed.colorCount() ? frame.indexed.color(i) : 0;
    frame.map->Colors[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    if (frame.transparent == NO_TRANSPARENT_COLOR && i < frame.indexed.colorCount() && qAlpha(c) == 0)
      frame.transparent = i;
  }
  return frame;
}

void putControl(const GifWriter &out, int disposal, int delayCs, int transparent)
{
  GraphicsControlBlock control{disposal, false, delayCs, transparent};
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  out.check(EGifPutExtension(out.get(), GRAPHICS_EXT_FUNC_CODE, int(length), extension), "frame control");
}

void putIndexedPixels(const GifWriter &out, const QImage &indexed)
{
  QByteArray row(indexed.width(), Qt::Uninitialized);
  for (int y = 0; y < indexed.height(); ++y) {
    std::memcpy(row.data(), indexed.constScanLine(y), size_t(indexed.width()));
    out.check(EGifPutLine(out.get(), reinterpret_cast<GifPixelType *>(row.data()), indexed.width()),
              "pixels");
  }
}

void putLoopCount(const GifWriter &out, int loops)
{
  const GifByteType loop[3] = {1, GifByteType(loops & 0xFF), GifByteType((loops >> 8) & 0xFF)};
  out.check(EGifPutExtensionLeader(out.get(), APPLICATION_EXT_FUNC_CODE), "loop");
  out.check(EGifPutExtensionBlock(out.get(), 11, "NETSCAPE2.0"), "loop");
  out.check(EGifPutExtensionBlock(out.get(), 3, loop), "loop");
  out.check(EGifPutExtensionTrailer(out.get()), "loop");
}

// The reader's loop count before any frame is read (Qt scans the file).
int displayedLoopCount(const QByteArray &bytes)
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).loopCount();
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

std::optional<DeclaredLayout> gifLayout(const QByteArray &gif)
{
  const auto scan = scanGif(gif);
  return scan ? std::optional(scan->layout) : std::nullopt;
}

QByteArray rotateGif(const QByteArray &gifBytes, int turns)
{
  const auto scan = scanGif(gifBytes);
  if (!scan)
    throw RotateError(QStringLiteral("The GIF file is cut before its screen description"));
  // giflib holds every frame's indexes (1 byte a pixel), the written file
  // grows by at most 1.5 bytes a pixel (LZW), and one turned frame.
  requireWithinBudget(qint64(gifBytes.size()) + scan->framePixels * 3 + scan->largestFrame,
                      QStringLiteral("this GIF of %1 frames").arg(scan->layout.frameCount));

  ReadCursor cursor{&gifBytes};
  int error = 0;
  std::unique_ptr<GifFileType, DecoderCloser> in(DGifOpen(&cursor, readFromBytes, &error));
  bool whole = in && DGifSlurp(in.get()) != GIF_ERROR && in->ImageCount >= 1;
  // Frames reaching past the logical screen (tolerated by browsers) widen
  // it, so that turned rectangles never get negative positions.
  int canvasWidth = whole ? in->SWidth : 0, canvasHeight = whole ? in->SHeight : 0;
  for (int i = 0; whole && i < in->ImageCount; ++i) {
    const GifImageDesc &d = in->SavedImages[i].ImageDesc;
    whole = d.Left >= 0 && d.Top >= 0 && d.Width > 0 && d.Height > 0 && in->SavedImages[i].RasterBits;
    canvasWidth = qMax(canvasWidth, d.Left + d.Width);
    canvasHeight = qMax(canvasHeight, d.Top + d.Height);
  }
  if (!whole) {
    // Damaged, cut short or with an empty frame: Qt's reader still shows
    // it, so the frames it shows are what is turned.
    in.reset();
    return rotateDisplayedFramesToGif(gifBytes, turns);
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
    const QRect turned =
        rotateRect(QRect(d.Left, d.Top, d.Width, d.Height), canvasWidth, canvasHeight, turns);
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
  const IndexedFrame frame = toIndexed(image);
  const QImage &indexed = frame.indexed;
  GifWriter out;
  EGifSetGifVersion(out.get(), frame.transparent != NO_TRANSPARENT_COLOR);
  out.check(EGifPutScreenDesc(out.get(), indexed.width(), indexed.height(), 8, 0, frame.map.get()), "screen");
  if (frame.transparent != NO_TRANSPARENT_COLOR)
    putControl(out, DISPOSAL_UNSPECIFIED, 0, frame.transparent);
  out.check(EGifPutImageDesc(out.get(), 0, 0, indexed.width(), indexed.height(), false, nullptr), "frame");
  putIndexedPixels(out, indexed);
  return out.finish();
}

QByteArray rotateDisplayedFramesToGif(const QByteArray &bytes, int turns)
{
  GifWriter out;
  EGifSetGifVersion(out.get(), true);
  const int loops = displayedLoopCount(bytes);
  QSize screen;
  readDisplayedFrames(bytes, [&](const DisplayedFrame &shown) {
    const IndexedFrame frame =
        toIndexed(turnImage(shown.image.convertToFormat(QImage::Format_ARGB32), turns));
    const QImage &indexed = frame.indexed;
    if (!screen.isValid()) {
      screen = indexed.size();
      out.check(EGifPutScreenDesc(out.get(), screen.width(), screen.height(), 8, 0, nullptr), "screen");
      if (loops != 0)
        putLoopCount(out, loops < 0 ? 0 : loops);
    }
    if (indexed.size() != screen)
      throw RotateError(QStringLiteral("The frames of the animation differ in size"));
    // Every frame is the whole composed picture: clearing it after its time
    // lets the next one's transparent pixels show through, as Qt showed them.
    putControl(out, DISPOSE_BACKGROUND, (shown.delayMs + 5) / 10, frame.transparent);
    out.check(EGifPutImageDesc(out.get(), 0, 0, screen.width(), screen.height(), false, frame.map.get()),
              "frame");
    putIndexedPixels(out, indexed);
  });
  return out.finish();
}
