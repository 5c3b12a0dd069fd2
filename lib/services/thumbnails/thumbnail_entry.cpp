#include "services/thumbnails/thumbnail_entry.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>
#include <QtEndian>

#include <climits>

namespace {

const QString kUriKey = QStringLiteral("Thumb::URI");
const QString kMTimeKey = QStringLiteral("Thumb::MTime");
const QString kSizeKey = QStringLiteral("Thumb::Size");
const QString kWidthKey = QStringLiteral("Thumb::Image::Width");
const QString kHeightKey = QStringLiteral("Thumb::Image::Height");

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// The last chunk of every whole PNG: length 0, "IEND", its CRC.
constexpr char kPngEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";

bool isWholePng(const QByteArray &bytes)
{
  const QByteArrayView signature(kPngSignature, 8);
  const QByteArrayView end(kPngEnd, 12);
  return bytes.size() > 8 + 12 && bytes.startsWith(signature) && bytes.endsWith(end);
}

std::optional<qint64> number(const QString &text)
{
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? std::optional(value) : std::nullopt;
}

// The entry names this version of the source: its URI and modification time,
// and its length when the entry states one (an optional key).
bool statesSource(const QString &uri, const QString &modified, const QString &size,
                  const ThumbnailSource &source)
{
  if (uri != source.uri || number(modified) != source.modifiedSecs)
    return false;
  return size.isEmpty() || number(size) == source.fileSize;
}

// The Thumb::MTime of a tEXt chunk ahead of the first IDAT, if any. (Qt's
// reader cannot tell keys holding "::" apart before the pixels are read.)
std::optional<QString> modifiedBeforePixels(const QByteArray &bytes)
{
  qsizetype at = 8;
  while (at + 12 <= bytes.size()) {
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
    const QByteArrayView type(bytes.constData() + at + 4, 4);
    if (length > quint32(bytes.size() - at - 12) || type == "IDAT")
      return std::nullopt;
    const QByteArrayView body(bytes.constData() + at + 8, length);
    if (type == "tEXt" && body.startsWith(QByteArrayView("Thumb::MTime\0", 13)))
      return QString::fromLatin1(body.sliced(13));
    at += 12 + qsizetype(length);
  }
  return std::nullopt;
}

} // namespace

QString thumbnailUri(const QString &path)
{
  return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
}

QString thumbnailFileName(const QString &uri)
{
  return QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()) +
         QStringLiteral(".png");
}

QByteArray encodeThumbnail(const QImage &picture, const ThumbnailSource &source, QSize sourceSize)
{
  if (picture.isNull())
    return {};
  QImage image = picture;
  if (image.width() > kLargeThumbnailSide || image.height() > kLargeThumbnailSide)
    image =
        image.scaled(kLargeThumbnailSide, kLargeThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  image.setText(kUriKey, source.uri);
  image.setText(kMTimeKey, QString::number(source.modifiedSecs));
  if (source.fileSize >= 0)
    image.setText(kSizeKey, QString::number(source.fileSize));
  if (sourceSize.isValid()) {
    image.setText(kWidthKey, QString::number(sourceSize.width()));
    image.setText(kHeightKey, QString::number(sourceSize.height()));
  }
  image.setText(QStringLiteral("Software"), QStringLiteral("QUELT ZALB"));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // zlib's fastest level (Qt maps quality 80 to it): an entry is made while
  // the strip waits, and the default level costs four times as long (16 ms
  // against 4 for a photo of 256 x 192) for a file a fifth smaller.
  writer.setQuality(80);
  if (!writer.write(image))
    return {};
  return bytes;
}

std::optional<CachedThumbnail> decodeThumbnail(const QByteArray &bytes, const ThumbnailSource &source)
{
  // A truncated file would still give the rows it holds (the rest blank).
  if (bytes.size() > kMaxThumbnailEntryBytes || !isWholePng(bytes))
    return std::nullopt;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  const QSize declared = reader.size();
  if (!declared.isValid() || declared.width() > kLargeThumbnailSide ||
      declared.height() > kLargeThumbnailSide)
    return std::nullopt;
  // A stale entry is turned away before its pixels are inflated when its
  // modification time comes first, as it does in what we and others write.
  if (const auto early = modifiedBeforePixels(bytes); early && number(*early) != source.modifiedSecs)
    return std::nullopt;
  CachedThumbnail cached;
  if (!reader.read(&cached.image) || cached.image.isNull() || cached.image.size() != declared)
    return std::nullopt;
  const QImage &image = cached.image;
  if (!statesSource(image.text(kUriKey), image.text(kMTimeKey), image.text(kSizeKey), source))
    return std::nullopt;
  const auto width = number(image.text(kWidthKey));
  const auto height = number(image.text(kHeightKey));
  if (width && height && *width > 0 && *height > 0 && *width <= INT_MAX && *height <= INT_MAX)
    cached.sourceSize = QSize(int(*width), int(*height));
  return cached;
}
