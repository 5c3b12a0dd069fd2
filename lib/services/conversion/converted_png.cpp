#include "services/conversion/converted_png.h"

#include "platform/regular_file.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qint64 kSignatureBytes = 8;
constexpr qint64 kChunkOverhead = 12; // length, type, CRC
// A chunk's length is at most 2^31 - 1 (the PNG rules).
constexpr quint32 kMaxChunkLength = 0x7fffffff;

} // namespace

bool isCompletePng(const QString &path)
{
  const OpenedFile opened = openRegularFile(path);
  if (!opened.file)
    return false;
  QFile &file = *opened.file;
  const qint64 size = opened.identity.size;
  if (size < kSignatureBytes + kChunkOverhead || file.read(kSignatureBytes) != QByteArray(kSignature, 8))
    return false;
  // Chunk headers only, skipping over their data: a 40 MB PNG costs a few
  // thousand small reads, never its whole content.
  qint64 at = kSignatureBytes;
  while (at + kChunkOverhead <= size) {
    if (!file.seek(at))
      return false;
    const QByteArray header = file.read(8);
    if (header.size() != 8)
      return false;
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length > kMaxChunkLength)
      return false;
    const qint64 next = at + kChunkOverhead + length;
    if (header.sliced(4) == "IEND")
      return length == 0 && next == size;
    at = next;
  }
  return false;
}

bool keepCachedPng(const QString &path)
{
  if (isCompletePng(path))
    return true;
  QFile::remove(path); // nothing there, or a file to convert again
  return false;
}
