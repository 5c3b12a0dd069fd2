/*
 * Walks the chunks by seeking from header to header until IEND, a non-IDAT chunk that overruns the
 * file, or too few bytes for another.
 */
#include "services/decode/png_structure.h"

#include <QIODevice>
#include <QtEndian>

bool pngChunksFitTheFile(QIODevice &file)
{
  const qint64 size = file.size();
  qint64 at = 8; // after the signature
  bool fits = true;
  while (at + 12 <= size && file.seek(at)) {
    const QByteArray header = file.read(8);
    if (header.size() != 8)
      break;
    // Held in 64 bits, so adding a length near 4 GiB cannot overflow.
    const qint64 length = qFromBigEndian<quint32>(header.constData());
    const bool pixels = header.sliced(4) == "IDAT";
    if (!pixels && at + 12 + length > size) {
      fits = false;
      break;
    }
    if (header.sliced(4) == "IEND")
      break;
    at += 12 + length;
  }
  return file.seek(0) && fits;
}
