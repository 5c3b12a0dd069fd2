/*
 * Turns the bytes of a picture file into upright images, with the cost judged before any pixel is
 * decoded. The declared layout is read first, its size checked against the image limits and the
 * estimated memory against the budget; only then does Qt's reader decode. Stills are returned
 * whole, while animation frames go one by one to a callback. Each function opens its own reader on
 * the bytes, so no state is shared between calls.
 */
#include "services/rotation/rotate_decode.h"

#include "services/rotation/rotate_error.h"
#include "services/rotation/rotate_gif.h"
#include "services/rotation/rotate_jpeg.h"
#include "services/rotation/rotate_webp.h"
#include "services/rotation/rotation_budget.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>
#include <QtEndian>

namespace {

// Icon files: every image's own size, from its PNG header or its bitmap
// header (Qt's reader reports the directory's size, which says 256 for
// anything larger). Nothing when the directory is unreadable.
std::optional<DeclaredLayout> iconLayout(const QByteArray &bytes)
{
  // Also serves as the test for icon content: the file must start with a zero word, a type of 1 or
  // 2, and a directory of 16-byte entries that fits. Otherwise the caller falls back to Qt's
  // reader.
  const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
  const qsizetype size = bytes.size();
  if (size < 6 || qFromLittleEndian<quint16>(d) != 0)
    return std::nullopt;
  const int type = qFromLittleEndian<quint16>(d + 2);
  const int count = qFromLittleEndian<quint16>(d + 4);
  if ((type != 1 && type != 2) || count == 0 || 6 + 16 * qsizetype(count) > size)
    return std::nullopt;
  DeclaredLayout layout;
  layout.frameCount = count;
  qint64 largest = 0;
  for (int i = 0; i < count; ++i) {
    const uchar *entry = d + 6 + 16 * i;
    const qint64 offset = qFromLittleEndian<quint32>(entry + 12);
    // A directory entry has one byte per side, where 0 means 256. These values stay only if the
    // image's own header cannot be reached.
    qint64 width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
    if (offset + 24 <= size && bytes.mid(offset, 8) == QByteArrayView("\x89PNG\r\n\x1a\n", 8)) {
      // In a PNG, width and height follow the 8-byte signature and the 8 bytes of the first
      // chunk's length and type, hence 16 and 20.
      width = qFromBigEndian<quint32>(d + offset + 16);
      height = qFromBigEndian<quint32>(d + offset + 20);
    } else if (offset + 12 <= size) {
      width = qAbs(qint64(qFromLittleEndian<qint32>(d + offset + 4)));
      // The stored height covers colour and mask rows, so a 32 x 32 icon says 64. It may be
      // negative for top-down rows, hence qAbs.
      height = qAbs(qint64(qFromLittleEndian<qint32>(d + offset + 8))) / 2; // colour rows, then the mask's
    }
    // Every image is checked, not just the largest, and before its sides are multiplied.
    requireWithinImageLimits(width, height);
    if (width * height > largest) {
      largest = width * height;
      layout.canvas = QSize(int(width), int(height));
    }
  }
  return layout;
}

// The caller owns the returned reader and must keep the buffer alive longer than it. Callers
// declare the buffer first, so it is destroyed last.
QImageReader *openReader(QBuffer &buffer, const QByteArray &bytes)
{
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  auto *reader = new QImageReader(&buffer);
  reader->setAutoTransform(true);
  return reader;
}

void requireStillBudget(const DeclaredLayout &layout, qint64 fileBytes, qint64 extraBytesPerPixel)
{
  const qint64 pixels = qint64(layout.canvas.width()) * layout.canvas.height();
  // The turning cost is scaled from 4 bytes per pixel: 8-byte pixels double it and 1-byte pixels
  // quarter it. The encoder's extra is added unscaled.
  const qint64 perPixel = kTurnBytesPerPixel * qMax(1, layout.bytesPerPixel) / 4 + extraBytesPerPixel;
  requireWithinBudget(
      fileBytes + pixels * perPixel,
      QStringLiteral("this %1 x %2 picture").arg(layout.canvas.width()).arg(layout.canvas.height()));
}

} // namespace

// Chooses a header parser by content, trying the icon directory last. When that yields no layout,
// Qt's reader supplies the size, the image count and the pixel depth.
DeclaredLayout declaredLayout(const QByteArray &bytes)
{
  std::optional<DeclaredLayout> layout;
  if (looksLikeJpeg(bytes))
    layout = jpegLayout(bytes);
  else if (looksLikeGif(bytes))
    layout = gifLayout(bytes);
  else if (looksLikeWebp(bytes))
    layout = webpLayout(bytes);
  else
    layout = iconLayout(bytes);
  if (!layout) {
    QBuffer buffer;
    std::unique_ptr<QImageReader> reader(openReader(buffer, bytes));
    if (reader->format().isEmpty())
      throw RotateError(QStringLiteral("The content is not a picture that can be read"));
    const QSize size = reader->size();
    if (!size.isValid())
      throw RotateError(QStringLiteral("The picture does not tell its size (%1)")
                            .arg(QString::fromLatin1(reader->format())));
    // Qt reports 0 images when it cannot tell the count, which is taken as one.
    layout = DeclaredLayout{size, qMax(1, reader->imageCount()), 4};
    const QImage::Format format = reader->imageFormat();
    // Sub-byte formats round up to one byte: 1 bit gives 1 / 8 = 0, raised to 1, while 64 bits
    // give 8.
    if (format != QImage::Format_Invalid)
      layout->bytesPerPixel = qMax(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
  }
  requireWithinImageLimits(layout->canvas.width(), layout->canvas.height());
  return *layout;
}

DisplayedImage decodeDisplayed(const QByteArray &bytes, qint64 extraBytesPerPixel)
{
  const DeclaredLayout layout = declaredLayout(bytes);
  requireStillBudget(layout, bytes.size(), extraBytesPerPixel);

  QBuffer buffer;
  std::unique_ptr<QImageReader> reader(openReader(buffer, bytes));
  DisplayedImage result;
  result.format = reader->format();
  result.imageCount = qMax(1, reader->imageCount());
  if (!reader->read(&result.image) || result.image.isNull()) {
    // Tells a picture over Qt's allocation limit from a damaged one. The limit is in MiB, and 0
    // means none: at 256 MiB (268,435,456 bytes), a 10000 x 8000 picture needs 320,000,000 and is
    // reported as too large.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    const QSize size = layout.canvas;
    if (limit > 0 && qint64(size.width()) * size.height() * 4 > limit)
      throw RotateError(QStringLiteral("The picture (%1 x %2) is too large to be turned")
                            .arg(size.width())
                            .arg(size.height()));
    throw RotateError(QStringLiteral("The picture cannot be decoded: %1").arg(reader->errorString()));
  }
  return result;
}

// Asks the reader for the transformation without decoding pixels; content it cannot read counts as
// having none.
QImageIOHandler::Transformations displayTransformation(const QByteArray &bytes)
{
  QBuffer buffer;
  std::unique_ptr<QImageReader> reader(openReader(buffer, bytes));
  return reader->canRead() ? reader->transformation() : QImageIOHandler::TransformationNone;
}

QImage turnImage(const QImage &image, int turns)
{
  // Keeps the turn count within 0..3, so 5 becomes 1 and -1 becomes 3.
  turns &= 3;
  if (turns == 0)
    return image;
  // Exact multiples of 90 degrees take Qt's pixel-exact rotation path.
  return image.transformed(QTransform().rotate(90.0 * turns));
}

// The same frame object is refilled on each pass, so take must copy what it wants to keep. An
// exception can still come after some frames have been handed over.
int readDisplayedFrames(const QByteArray &bytes, const std::function<void(const DisplayedFrame &)> &take)
{
  const DeclaredLayout layout = declaredLayout(bytes);
  const qint64 canvas = qint64(layout.canvas.width()) * layout.canvas.height();
  requireWithinBudget(animationEstimate(canvas, layout.frameCount, bytes.size()),
                      QStringLiteral("this animation of %1 frames of %2 x %3")
                          .arg(layout.frameCount)
                          .arg(layout.canvas.width())
                          .arg(layout.canvas.height()));
  QBuffer buffer;
  std::unique_ptr<QImageReader> reader(openReader(buffer, bytes));
  int frames = 0;
  DisplayedFrame frame;
  // Never more frames than the headers declared: the budget counted those.
  while (frames < layout.frameCount && reader->read(&frame.image) && !frame.image.isNull()) {
    // A frame larger than the declared canvas would break the estimate.
    requireWithinImageLimits(frame.image.width(), frame.image.height());
    // Compares areas, not sides: on a 100 x 100 canvas a 50 x 200 frame passes, since the estimate
    // depends on the pixel count alone.
    if (qint64(frame.image.width()) * frame.image.height() > canvas)
      throw RotateError(QStringLiteral("A frame is larger than the picture's declared size"));
    // A negative delay from the reader becomes 0.
    frame.delayMs = qMax(0, reader->nextImageDelay());
    take(frame);
    ++frames;
  }
  // Frames read before a break in the file count as success; only a file that gives none is an
  // error.
  if (frames == 0)
    throw RotateError(QStringLiteral("The animation cannot be decoded: %1").arg(reader->errorString()));
  return reader->loopCount();
}
