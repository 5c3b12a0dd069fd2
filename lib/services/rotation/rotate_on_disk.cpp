#include "services/rotation/rotate_on_disk.h"

#include "services/folders/image_extensions.h"
#include "services/rotation/rotate_decode.h"
#include "services/rotation/rotate_error.h"
#include "services/rotation/rotate_gif.h"
#include "services/rotation/rotate_jpeg.h"
#include "services/rotation/rotate_webp.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

enum class Encoder { Png, Bmp, Ico, Gif, Webp, Jpeg };

Encoder encoderFor(const QString &path)
{
  const QString ext = pathExtension(path);
  if (ext == QLatin1String("png")) return Encoder::Png;
  if (ext == QLatin1String("bmp")) return Encoder::Bmp;
  if (ext == QLatin1String("ico")) return Encoder::Ico;
  if (ext == QLatin1String("gif")) return Encoder::Gif;
  if (ext == QLatin1String("webp")) return Encoder::Webp;
  return Encoder::Jpeg; // every other extension, as the viewer's other formats never get here
}

QByteArray readWholeFile(const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw RotateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw RotateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  return bytes;
}

void replaceFile(const QString &path, const QByteArray &bytes)
{
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw RotateError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw RotateError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

QByteArray writeWithQt(const QImage &image, const char *format)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image))
    throw RotateError(QStringLiteral("%1 encoding failed: %2").arg(QLatin1String(format), writer.errorString()));
  return bytes;
}

// Any content into any encoder, through one decoded image.
std::optional<QByteArray> rotateThroughQt(const QByteArray &bytes, Encoder encoder, int turns)
{
  const std::optional<DisplayedImage> decoded = decodeDisplayed(bytes);
  if (!decoded)
    return std::nullopt;
  if (decoded->imageCount > 1)
    throw RotateError(QStringLiteral("This file holds %1 images (%2) that its extension's format cannot hold; "
                                     "it was left as it is")
                          .arg(decoded->imageCount)
                          .arg(QString::fromLatin1(decoded->format)));
  const QImage turned = turnImage(decoded->image, turns);
  switch (encoder) {
  case Encoder::Png: return writeWithQt(turned, "png");
  case Encoder::Bmp: return writeWithQt(turned, "bmp");
  case Encoder::Ico: return writeWithQt(turned, "ico");
  case Encoder::Gif: return encodeStillGif(turned);
  case Encoder::Webp: {
    // Lossless formats stay lossless; photographs (JPEG) go lossy at 95.
    const bool lossless = decoded->format != "jpeg" && decoded->format != "jpg";
    return encodeStillWebp(turned, lossless);
  }
  case Encoder::Jpeg: return encodeJpeg(turned, 95);
  }
  return std::nullopt;
}

} // namespace

void rotateFileNow(const QString &path, qint64 quarterTurns)
{
  const int turns = int(quarterTurns & 3);
  const QByteArray bytes = readWholeFile(path);
  const Encoder encoder = encoderFor(path);

  std::optional<QByteArray> rotated;
  if (encoder == Encoder::Gif && looksLikeGif(bytes))
    rotated = rotateGif(bytes, turns);
  else if (encoder == Encoder::Webp && looksLikeWebp(bytes))
    rotated = rotateWebp(bytes, turns);
  else if (encoder == Encoder::Jpeg && looksLikeJpeg(bytes))
    rotated = rotateJpeg(bytes, turns);
  else
    rotated = rotateThroughQt(bytes, encoder, turns);

  if (rotated) // else: content not decodable, the file stays as it is
    replaceFile(path, *rotated);
}

QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns, QThreadPool *pool)
{
  return QtConcurrent::run(pool, [path, quarterTurns] { rotateFileNow(path, quarterTurns); });
}

QFuture<void> rotateOnDisk(const QString &path, qint64 quarterTurns)
{
  return rotateOnDisk(path, quarterTurns, QThreadPool::globalInstance());
}
