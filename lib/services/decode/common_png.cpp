#include "services/decode/common_png.h"

#include "services/decode/area_reduce.h"
#include "services/decode/image_limits.h"
#include "services/decode/png_rows.h"
#include "services/decode/zlib_inflate.h"

#include <QByteArrayView>
#include <QColorSpace>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kSignatureBytes = 8;
constexpr qint64 kHeaderChunkBytes = 13;
constexpr qint64 kPieceBytes = 256 * 1024; // read at a time
constexpr quint32 kMaxChunkBytes = 0x7fffffffu;

quint32 big32(const void *at) { return qFromBigEndian<quint32>(at); }

/// The chunk types that change how Qt's reader shows the pixels (palette,
/// transparent colour, gamma, chromaticities, colour profile): such a PNG
/// is left to it.
bool changesThePixels(QByteArrayView type)
{
  return type == "PLTE" || type == "tRNS" || type == "gAMA" || type == "cHRM" || type == "iCCP";
}

/// A chunk a decoder must understand (its first letter upper case).
bool critical(QByteArrayView type) { return (uchar(type[0]) & 0x20) == 0; }

/// A ring of rows between the thread that inflates them and the one that
/// unfilters them and hands them to the sink: a large picture's decode uses
/// two cores, each doing about half of the work.
class RowRing
{
public:
  // Rows enough for a few milliseconds of either side's work (about 4 MB):
  // on a busy machine one thread may wait a time slice for the other.
  explicit RowRing(qsizetype stride)
      : m_slots(int(std::clamp<qsizetype>((qsizetype(4) << 20) / stride, 32, 1024))), m_stride(stride),
        m_bytes(size_t(stride) * size_t(m_slots), 0)
  {
  }

  uchar *slot(int row) { return m_bytes.data() + size_t(row % m_slots) * size_t(m_stride); }
  qsizetype stride() const { return m_stride; }

  /// Waits until the slot of row may be written: the row a ring before is
  /// taken, and so is the one after it, which was unfiltered against it.
  /// False when either side stopped.
  bool waitForRoom(int row)
  {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopped || m_taken > row - m_slots + 1; });
    return !m_stopped;
  }
  /// The first row whose slot may not be written yet (see waitForRoom).
  int writableBefore()
  {
    const std::lock_guard lock(m_mutex);
    return m_taken + m_slots - 1;
  }
  int slots() const { return m_slots; }
  /// Waits until row is made; false when the making stopped before it.
  bool waitForRow(int row)
  {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopped || m_made > row; });
    return m_made > row;
  }
  void made(int rows)
  {
    update([&] { m_made = rows; });
  }
  void taken(int rows)
  {
    update([&] { m_taken = rows; });
  }
  void stop()
  {
    update([&] { m_stopped = true; });
  }

private:
  template <typename Change> void update(Change change)
  {
    {
      const std::lock_guard lock(m_mutex);
      change();
    }
    m_changed.notify_all();
  }

  const int m_slots;
  const qsizetype m_stride;
  std::vector<uchar> m_bytes;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_made = 0, m_taken = 0;
  bool m_stopped = false;
};

/// The rows of the picture as the inflated stream gives them, each one
/// unfiltered against the one before, then handed to the sink: here, or
/// through the ring to another thread.
class Rows
{
public:
  Rows(QSize size, int channels, PngRowSink &sink, RowRing *ring)
      : m_size(size), m_channels(channels), m_stride(qsizetype(size.width()) * channels + 1), m_sink(sink),
        m_ring(ring), m_own(ring ? 0 : 2 * size_t(m_stride), 0), m_zeros(size_t(m_stride), 0)
  {
  }

  bool complete() const { return m_done == m_size.height() && m_ended; }

  /// Inflates a piece of the pixel data into rows. False when the stream is
  /// damaged, holds more than the picture or goes on after its end.
  bool feed(ZlibInflater &inflater, const uchar *in, size_t inBytes)
  {
    while (inBytes > 0) {
      if (m_ended)
        return false; // bytes after the end of the stream
      const size_t inBefore = inBytes;
      size_t made = 0;
      const ZlibInflater::Status status = inflateSome(inflater, in, inBytes, made);
      if (status == ZlibInflater::Status::Damaged)
        return false;
      if (status == ZlibInflater::Status::Ended) {
        if (m_done != m_size.height())
          return false; // cut short
        m_ended = true;
      } else if (inBytes == inBefore && made == 0) {
        return false; // no progress
      }
    }
    // The last piece may leave rows in the inflater's window.
    while (!m_ended && m_done < m_size.height()) {
      const uchar *none = nullptr;
      size_t noBytes = 0, made = 0;
      const ZlibInflater::Status status = inflateSome(inflater, none, noBytes, made);
      if (status == ZlibInflater::Status::Damaged)
        return false;
      if (status == ZlibInflater::Status::Ended)
        m_ended = m_done == m_size.height();
      if (made == 0 || status == ZlibInflater::Status::Ended)
        break; // wants more input
    }
    return true;
  }

private:
  uchar *row(int y) { return m_ring ? m_ring->slot(y) : m_own.data() + size_t(y % 2) * size_t(m_stride); }

  /// One call of the inflater into the rows that may be written now: with
  /// the ring, as many whole slots in a row as are free (fewer calls, and
  /// the inflater copies less of its output into its window); made: the
  /// bytes it wrote. Once every row is made, one byte of room: any byte
  /// more is too much.
  ZlibInflater::Status inflateSome(ZlibInflater &inflater, const uchar *&in, size_t &inBytes, size_t &made)
  {
    if (m_done == m_size.height()) {
      uchar spare = 0;
      uchar *out = &spare;
      size_t room = 1;
      const ZlibInflater::Status status = inflater.inflate(in, inBytes, out, room);
      made = 1 - room;
      return made > 0 ? ZlibInflater::Status::Damaged : status;
    }
    if (!roomForRow())
      return ZlibInflater::Status::Damaged;
    int rows = 1;
    if (m_ring) {
      const int height = m_size.height(), slots = m_ring->slots();
      rows = std::min({m_ring->writableBefore() - m_done, slots - m_done % slots, height - m_done});
      rows = std::max(rows, 1);
    }
    uchar *out = row(m_done) + m_filled;
    size_t room = size_t(qsizetype(rows) * m_stride - m_filled);
    const size_t roomBefore = room;
    const ZlibInflater::Status status = inflater.inflate(in, inBytes, out, room);
    made = roomBefore - room;
    m_filled += qsizetype(made);
    while (m_filled >= m_stride) {
      m_filled -= m_stride;
      if (!finishRow())
        return ZlibInflater::Status::Damaged;
    }
    return status;
  }

  bool roomForRow()
  {
    if (m_filled > 0 || !m_ring || m_roomFor == m_done)
      return true;
    m_roomFor = m_done;
    return m_ring->waitForRoom(m_done);
  }

  bool finishRow()
  {
    ++m_done;
    if (m_ring) { // unfiltered on the other side
      m_ring->made(m_done);
      return true;
    }
    uchar *current = row(m_done - 1);
    const uchar *prior = m_done == 1 ? m_zeros.data() : row(m_done - 2);
    if (!unfilterPngRow(current[0], current + 1, prior + 1, m_stride - 1, m_channels))
      return false;
    m_sink.take(current + 1, m_done - 1);
    return true;
  }

  const QSize m_size;
  const int m_channels;
  const qsizetype m_stride; // a filter byte, then the pixels
  PngRowSink &m_sink;
  RowRing *m_ring;
  std::vector<uchar> m_own;         // two rows, without a ring
  const std::vector<uchar> m_zeros; // the row above the first
  qsizetype m_filled = 0;
  int m_done = 0;     // rows finished
  int m_roomFor = -1; // the row whose slot was last waited for
  bool m_ended = false;
};

/// Reads the chunks from the header on, feeding the pixel data to rows;
/// false at the first sign of damage or of a chunk this road leaves to Qt.
/// srgb: whether the file has an sRGB chunk.
bool readPixelData(QIODevice &file, Rows &rows, bool &srgb)
{
  ZlibInflater inflater;
  std::vector<uchar> piece(static_cast<size_t>(kPieceBytes));
  bool first = true, pixelsSeen = false, pixelsEnded = false;
  for (;;) {
    uchar header[8];
    if (file.read(reinterpret_cast<char *>(header), 8) != 8)
      return false;
    const quint32 length = big32(header);
    const QByteArrayView type(reinterpret_cast<const char *>(header) + 4, 4);
    if (length > kMaxChunkBytes)
      return false;
    if (type == "IEND")
      break;
    const bool pixels = type == "IDAT";
    if (first != (type == "IHDR") || (pixels && pixelsEnded))
      return false;
    if (!first && !pixels) {
      pixelsEnded = pixelsSeen;
      if (changesThePixels(type) || critical(type) || (type == "sRGB" && pixelsSeen))
        return false;
      if (type != "sRGB") { // not needed: skipped
        const qint64 next = file.pos() + qint64(length) + 4;
        if (next > file.size() || !file.seek(next))
          return false;
        continue;
      }
    }
    // Read, checksummed, and for the pixel data inflated, piece by piece.
    unsigned long crc = crc32Of(0, header + 4, 4);
    for (qint64 left = length; left > 0;) {
      const qint64 bytes = std::min(left, kPieceBytes);
      if (file.read(reinterpret_cast<char *>(piece.data()), bytes) != bytes)
        return false;
      crc = crc32Of(crc, piece.data(), size_t(bytes));
      if (pixels && !rows.feed(inflater, piece.data(), size_t(bytes)))
        return false;
      left -= bytes;
    }
    uchar stored[4];
    if (file.read(reinterpret_cast<char *>(stored), 4) != 4 || big32(stored) != crc)
      return false;
    srgb = srgb || type == "sRGB";
    pixelsSeen = pixelsSeen || pixels;
    first = false;
  }
  return rows.complete();
}

// A picture this large is decoded on two threads: below it, a thread costs
// more than it saves.
constexpr qint64 kTwoThreadsFromPixels = 1 << 20;

} // namespace

std::optional<CommonPng> CommonPng::inspect(QIODevice &file)
{
  const QByteArray head = file.peek(kSignatureBytes + 8 + kHeaderChunkBytes);
  if (!ZlibInflater::available() || head.size() < kSignatureBytes + 8 + kHeaderChunkBytes ||
      !head.startsWith("\x89PNG\r\n\x1a\n") || big32(head.constData() + 8) != kHeaderChunkBytes ||
      QByteArrayView(head).sliced(12, 4) != "IHDR")
    return std::nullopt;
  const char *header = head.constData() + 16;
  const quint32 width = big32(header), height = big32(header + 4);
  const int depth = uchar(header[8]), channels = pngChannelsOf(uchar(header[9]));
  const bool plain = header[10] == 0 && header[11] == 0 && header[12] == 0; // deflate, filters, no interlace
  if (depth != 8 || channels == 0 || !plain || !withinImageLimits(width, height))
    return std::nullopt;
  CommonPng png;
  png.m_width = int(width);
  png.m_height = int(height);
  png.m_channels = channels;
  return png;
}

QImage CommonPng::decode(QIODevice &file, QSize target) const
{
  PngRowSink sink(size(), m_channels, target);
  if (!sink.ready() || !file.seek(kSignatureBytes))
    return {};
  // The second thread, stopped and joined whatever happens here (an
  // allocation that throws included); rows already made are still taken.
  // It stops the ring itself at an unknown filter.
  struct Taker
  {
    std::optional<RowRing> ring;
    std::thread thread;
    bool damaged = false; // written by the thread, read after it is joined
    ~Taker()
    {
      if (thread.joinable()) {
        ring->stop();
        thread.join();
      }
    }
  } taker;
  if (qint64(m_width) * m_height >= kTwoThreadsFromPixels) {
    taker.ring.emplace(qsizetype(m_width) * m_channels + 1);
    try {
      taker.thread = std::thread([&taker, &sink, height = m_height, channels = m_channels] {
        RowRing &ring = *taker.ring;
        const qsizetype bytes = ring.stride() - 1;
        const std::vector<uchar> zeros(size_t(ring.stride()), 0);
        for (int y = 0; y < height && ring.waitForRow(y); ++y) {
          uchar *current = ring.slot(y);
          const uchar *prior = y == 0 ? zeros.data() : ring.slot(y - 1);
          if (!unfilterPngRow(current[0], current + 1, prior + 1, bytes, channels)) {
            taker.damaged = true;
            ring.stop();
            return;
          }
          sink.take(current + 1, y);
          ring.taken(y + 1);
        }
      });
    } catch (...) {
      taker.ring.reset(); // no thread to be had: all on this one
    }
  }
  Rows rows(size(), m_channels, sink, taker.ring ? &*taker.ring : nullptr);
  bool srgb = false;
  const bool read = readPixelData(file, rows, srgb);
  if (taker.thread.joinable()) {
    taker.ring->stop();
    taker.thread.join();
  }
  if (!read || taker.damaged)
    return {};
  QImage image = sink.image();
  if (srgb)
    image.setColorSpace(QColorSpace::SRgb);
  return image;
}
