/*
 * Finds the orientation entry in raw bytes, going from JPEG segments to a TIFF block to its first
 * directory, then reads the value or overwrites it where it stands. The JPEG functions share one
 * segment walk and pass each block to the TIFF functions, which share one lookup. Offsets from the
 * walk count from the start of the file, those from the lookup from the start of the block.
 */
#include "services/rotation/exif_orientation.h"

#include <QList>

#include <functional>

namespace {

constexpr quint16 kOrientationTag = 0x0112;
constexpr quint16 kTypeShort = 3;

// The two read methods do not check bounds: the bytes must have been established beforehand, by
// has() or by a size test.
struct TiffReader
{
  const uchar *data;
  qsizetype size;
  bool bigEndian;

  bool has(qsizetype offset, qsizetype count) const
  {
    // Subtracting instead of adding keeps a huge offset from overflowing. With size 20, offset 10
    // and count 12, the test 12 <= 10 fails.
    return offset >= 0 && count >= 0 && offset <= size && count <= size - offset;
  }
  quint16 u16(qsizetype at) const
  {
    return bigEndian ? quint16(data[at] << 8 | data[at + 1]) : quint16(data[at + 1] << 8 | data[at]);
  }
  quint32 u32(qsizetype at) const
  {
    return bigEndian ? quint32(data[at]) << 24 | quint32(data[at + 1]) << 16 | quint32(data[at + 2]) << 8 |
                           data[at + 3]
                     : quint32(data[at + 3]) << 24 | quint32(data[at + 2]) << 16 |
                           quint32(data[at + 1]) << 8 | data[at];
  }
};

// Offset (within the block) of the orientation entry's value, or -1.
qsizetype orientationValueOffset(const uchar *data, qsizetype size, bool *bigEndian)
{
  // The header takes 8 bytes: the byte order mark, the number 42 and the offset of the first
  // directory.
  if (size < 8)
    return -1;
  if (data[0] == 'I' && data[1] == 'I')
    *bigEndian = false;
  else if (data[0] == 'M' && data[1] == 'M')
    *bigEndian = true;
  else
    return -1;
  const TiffReader r{data, size, *bigEndian};
  if (r.u16(2) != 42)
    return -1;
  const qsizetype ifd = r.u32(4);
  if (!r.has(ifd, 2))
    return -1;
  const int entries = r.u16(ifd);
  for (int i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow a 2-byte count: with the directory at 8, entry 1 starts at 8 + 2
    // + 12 = 22.
    const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
    if (!r.has(entry, 12))
      return -1;
    if (r.u16(entry) == kOrientationTag) {
      if (r.u16(entry + 2) != kTypeShort || r.u32(entry + 4) != 1)
        return -1;
      return entry + 8; // a single SHORT sits in the first two value bytes
    }
  }
  return -1;
}

// Calls visit(offset, length) for the TIFF block of every EXIF segment of a
// JPEG, stopping at the start of the image data.
void forEachJpegExif(const QByteArray &jpeg, const std::function<void(qsizetype, qsizetype)> &visit)
{
  const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
  const qsizetype size = jpeg.size();
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8)
    return;
  qsizetype pos = 2;
  while (pos + 4 <= size) {
    if (d[pos] != 0xFF)
      return;
    const uchar marker = d[pos + 1];
    if (marker == 0xFF) { // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA)
      return;
    // The length counts its own two bytes but not the marker. With pos 2 and length 16, the
    // payload is the 14 bytes from 6 and the next segment starts at 20.
    const qsizetype length = d[pos + 2] << 8 | d[pos + 3];
    if (length < 2 || pos + 2 + length > size)
      return;
    if (marker == 0xE1) {
      const TiffSpan span = tiffInExifPayload(jpeg, pos + 4, length - 2);
      if (span.length > 0)
        visit(span.offset, span.length);
    }
    pos += 2 + length;
  }
}

} // namespace

TiffSpan tiffInExifPayload(const QByteArray &payload, qsizetype start, qsizetype length)
{
  if (start < 0 || length < 0 || start + length > payload.size())
    return {};
  static const QByteArray prefix("Exif\0\0", 6);
  const QByteArrayView view(payload.constData() + start, length);
  // The returned span leaves the prefix out: a payload of 40 bytes at 6 gives offset 12 and length
  // 34.
  if (view.startsWith(prefix))
    return {start + 6, length - 6};
  if (view.startsWith("II") || view.startsWith("MM"))
    return {start, length};
  return {};
}

int tiffOrientation(const QByteArray &tiff)
{
  bool bigEndian = false;
  const auto *d = reinterpret_cast<const uchar *>(tiff.constData());
  const qsizetype at = orientationValueOffset(d, tiff.size(), &bigEndian);
  if (at < 0)
    return 0;
  // The lookup has checked the whole 12-byte entry, so both value bytes exist. A stored 6 is
  // returned as 6, a stored 9 as 0.
  const int value = TiffReader{d, tiff.size(), bigEndian}.u16(at);
  return value >= 1 && value <= 8 ? value : 0;
}

bool resetTiffOrientation(QByteArray &tiff)
{
  bool bigEndian = false;
  const qsizetype at =
      orientationValueOffset(reinterpret_cast<const uchar *>(tiff.constData()), tiff.size(), &bigEndian);
  if (at < 0)
    return false;
  // Follows the block's own byte order: 06 00 becomes 01 00 in an "II" block, 00 06 becomes 00 01
  // in an "MM" block.
  tiff[at] = char(bigEndian ? 0 : 1);
  tiff[at + 1] = char(bigEndian ? 1 : 0);
  return true;
}

int jpegOrientation(const QByteArray &jpeg)
{
  int result = 0;
  forEachJpegExif(jpeg, [&](qsizetype offset, qsizetype length) {
    // The first segment with a usable value wins; later ones are still visited but ignored.
    if (result == 0)
      result = tiffOrientation(jpeg.mid(offset, length));
  });
  return result;
}

bool resetJpegOrientation(QByteArray &jpeg)
{
  // Spans are collected before anything is written, because the walk holds a raw pointer into jpeg
  // that a modification could invalidate.
  QList<TiffSpan> spans;
  forEachJpegExif(jpeg, [&](qsizetype offset, qsizetype length) { spans.append({offset, length}); });
  bool changed = false;
  for (const TiffSpan &span : spans) {
    QByteArray tiff = jpeg.mid(span.offset, span.length);
    if (resetTiffOrientation(tiff)) {
      // The replacement has the same length, so the spans still to come keep their offsets.
      jpeg.replace(span.offset, span.length, tiff);
      changed = true;
    }
  }
  return changed;
}
