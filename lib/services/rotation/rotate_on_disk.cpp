#include "services/rotation/rotate_on_disk.h"

#include "core/file_writes.h"
#include "services/folders/image_extensions.h"
#include "services/rotation/read_image_file.h"
#include "services/rotation/rotate_decode.h"
#include "services/rotation/rotate_error.h"
#include "services/rotation/rotate_gif.h"
#include "services/rotation/rotate_jpeg.h"
#include "services/rotation/rotate_webp.h"
#include "services/rotation/rotation_budget.h"

#include <QBuffer>
#include <QImageWriter>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

namespace {

enum class Encoder { Png, Bmp, Ico, Gif, Webp, Jpeg };

Encoder encoderFor(const QString &path)
{
  const QString ext = pathExtension(path);
  if (ext == QLatin1String("png"))
    return Encoder::Png;
  if (ext == QLatin1String("bmp"))
    return Encoder::Bmp;
  if (ext == QLatin1String("ico"))
    return Encoder::Ico;
  if (ext == QLatin1String("gif"))
    return Encoder::Gif;
  if (ext == QLatin1String("webp"))
    return Encoder::Webp;
  return Encoder::Jpeg; // every other extension, as the viewer's other formats never get here
}

// Replaces the file only while it is still the version that was read: a
// file replaced or rewritten meanwhile (a copy renamed over it, an editor's
// save) is someone's newer picture, and turning the old one over it would
// lose it. Checked after the new bytes are written, just before the rename.
void replaceFile(const QString &path, const QByteArray &bytes, const FileIdentity &read)
{
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw RotateError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  if (file.write(bytes) != bytes.size())
    throw RotateError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  if (fileIdentityAt(path) != read) {
    file.cancelWriting();
    throw RotateError(QStringLiteral("%1 changed while it was being turned; it was left as it is").arg(path));
  }
  if (!file.commit())
    throw RotateError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

QByteArray writeWithQt(const QImage &image, const char *format)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image))
    throw RotateError(
        QStringLiteral("%1 encoding failed: %2").arg(QLatin1String(format), writer.errorString()));
  return bytes;
}

// An icon of one PNG-compressed image, at the picture's own size: the
// directory says 0 (256) for a side over 255, readers take the PNG's size.
QByteArray writeIconWithPng(const QImage &image)
{
  const QByteArray png = writeWithQt(image, "png");
  QByteArray icon(6 + 16, '\0');
  auto *d = reinterpret_cast<uchar *>(icon.data());
  qToLittleEndian<quint16>(1, d + 2); // an icon
  qToLittleEndian<quint16>(1, d + 4); // one image
  d[6] = uchar(image.width() < 256 ? image.width() : 0);
  d[7] = uchar(image.height() < 256 ? image.height() : 0);
  qToLittleEndian<quint16>(1, d + 10);  // planes
  qToLittleEndian<quint16>(32, d + 12); // bits per pixel
  qToLittleEndian<quint32>(quint32(png.size()), d + 14);
  qToLittleEndian<quint32>(quint32(icon.size()), d + 18);
  return icon + png;
}

QByteArray writeIcon(const QImage &image)
{
  // Qt's icon writer scales anything over 256 down to 256.
  if (image.width() <= 256 && image.height() <= 256)
    return writeWithQt(image, "ico");
  return writeIconWithPng(image);
}

// What an encoder holds beyond the decoded picture and its turned copy,
// for each pixel: the BMP file, the WebP encoder, a JPEG's converted copy.
qint64 encoderBytesPerPixel(Encoder encoder)
{
  switch (encoder) {
  case Encoder::Bmp:
  case Encoder::Jpeg:
  case Encoder::Gif: return 4;
  case Encoder::Webp: return kWebpEncodeBytesPerPixel;
  case Encoder::Png:
  case Encoder::Ico: return 0; // compressed as rows are written
  }
  return 0;
}

// Any content into any encoder, through one decoded image.
QByteArray rotateThroughQt(const QByteArray &bytes, Encoder encoder, int turns)
{
  QImage turned;
  QByteArray format;
  {
    const DisplayedImage decoded = decodeDisplayed(bytes, encoderBytesPerPixel(encoder));
    if (decoded.imageCount > 1)
      throw RotateError(
          QStringLiteral("This file holds %1 images (%2) that its extension's format cannot hold; "
                         "it was left as it is")
              .arg(decoded.imageCount)
              .arg(QString::fromLatin1(decoded.format)));
    turned = turnImage(decoded.image, turns);
    format = decoded.format;
  }
  switch (encoder) {
  case Encoder::Png: return writeWithQt(turned, "png");
  case Encoder::Bmp: return writeWithQt(turned, "bmp");
  case Encoder::Ico: return writeIcon(turned);
  case Encoder::Gif: return encodeStillGif(turned);
  case Encoder::Webp: {
    // Lossless formats stay lossless; photographs (JPEG) go lossy at 95.
    const bool lossless = format != "jpeg" && format != "jpg";
    return encodeStillWebp(turned, lossless);
  }
  case Encoder::Jpeg: return encodeJpeg(turned, 95);
  }
  throw RotateError(QStringLiteral("No encoder"));
}

} // namespace

void rotateFileNow(const QString &path, qint64 quarterTurns) { rotateFileNow(path, quarterTurns, {}); }

void rotateFileNow(const QString &path, qint64 quarterTurns, const std::function<void()> &beforeReplace)
{
  const int turns = int(quarterTurns & 3);
  const Encoder encoder = encoderFor(path);
  QByteArray rotated;
  FileIdentity read;
  {
    ImageFileRead file = readImageFile(path);
    read = file.identity;
    const QByteArray bytes = std::move(file.bytes);
    if (encoder == Encoder::Gif && looksLikeGif(bytes))
      rotated = rotateGif(bytes, turns);
    else if (encoder == Encoder::Webp && looksLikeWebp(bytes))
      rotated = rotateWebp(bytes, turns);
    else if (encoder == Encoder::Jpeg && looksLikeJpeg(bytes))
      rotated = rotateJpeg(bytes, turns);
    else
      rotated = rotateThroughQt(bytes, encoder, turns);
  }
  if (beforeReplace)
    beforeReplace();
  // Every path either returns the turned file or throws: nothing is ever
  // reported done without being written.
  replaceFile(path, rotated, read);
}

QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns, QThreadPool *pool)
{
  return QtConcurrent::run(pool, [path, quarterTurns] { rotateFileNow(path, quarterTurns); });
}

QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns)
{
  return rotateOnDisk(path, quarterTurns, &fileOperationsPool());
}
