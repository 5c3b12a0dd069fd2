#include "services/decode/zlib_inflate.h"

#include <zlib.h>

#if QZ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#if QZ_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <climits>

namespace {

// The stream's two-byte header and four-byte trailer (the Adler-32 of what
// it inflates to), around the deflate data that zlib inflates raw: the
// checksum is then computed here, several times quicker with libdeflate.
constexpr int kHeaderBytes = 2;
constexpr int kTrailerBytes = 4;

unsigned long adler32Of(unsigned long adler, const unsigned char *data, size_t bytes)
{
#if QZ_HAVE_LIBDEFLATE
  return libdeflate_adler32(uint32_t(adler), data, bytes);
#else
  while (bytes > 0) {
    const uInt piece = uInt(std::min<size_t>(bytes, UINT_MAX));
    adler = ::adler32(adler, data, piece);
    data += piece;
    bytes -= piece;
  }
  return adler;
#endif
}

/// Takes bytes from in into the partial field until it holds wanted bytes.
bool fill(unsigned char *field, int &held, int wanted, const unsigned char *&in, size_t &inBytes)
{
  while (held < wanted && inBytes > 0) {
    field[held++] = *in++;
    --inBytes;
  }
  return held == wanted;
}

} // namespace

struct ZlibInflater::State
{
  z_stream stream{};
#if QZ_HAVE_ISAL
  // A stream with the full 32 KiB window (what PNG encoders write) is
  // inflated by ISA-L, about twice as fast as zlib; it checks the Adler-32
  // that follows the data itself. Smaller windows stay with zlib, which
  // refuses a distance beyond the window the header declares.
  inflate_state isal;
  bool useIsal = false;
#endif
  bool ready = false; // the raw stream is set up
  bool damaged = false;
  bool bodyEnded = false;
  unsigned char header[kHeaderBytes] = {};
  unsigned char trailer[kTrailerBytes] = {};
  int headerHeld = 0, trailerHeld = 0;
  unsigned long adler = 1; // of nothing

  /// Checks the header as zlib does (deflate, a window of at most 32 KiB, no
  /// preset dictionary, its check bits) and sets up the raw stream with the
  /// window it declares: a distance beyond it is refused, as zlib refuses it.
  bool start()
  {
    const int method = header[0] & 0x0f, windowBits = (header[0] >> 4) + 8;
    const bool presetDictionary = (header[1] & 0x20) != 0;
    if ((header[0] * 256 + header[1]) % 31 != 0 || method != Z_DEFLATED || windowBits > 15 ||
        presetDictionary)
      return false;
#if QZ_HAVE_ISAL
    if (windowBits == 15) {
      isal_inflate_init(&isal);
      isal.crc_flag = ISAL_ZLIB_NO_HDR_VER;
      useIsal = true;
      ready = true;
      return ready;
    }
#endif
    ready = inflateInit2(&stream, -windowBits) == Z_OK;
    return ready;
  }
};

bool ZlibInflater::available() { return true; }

ZlibInflater::ZlibInflater() : m_state(std::make_unique<State>()) {}

ZlibInflater::~ZlibInflater()
{
#if QZ_HAVE_ISAL
  if (m_state->useIsal)
    return;
#endif
  if (m_state->ready)
    inflateEnd(&m_state->stream);
}

#if QZ_HAVE_ISAL
namespace {

/// The body and its Adler-32 through ISA-L.
ZlibInflater::Status inflateWithIsal(inflate_state &st, const unsigned char *&in, size_t &inBytes,
                                     unsigned char *&out, size_t &outBytes)
{
  st.next_in = const_cast<unsigned char *>(in);
  st.avail_in = uint32_t(std::min<size_t>(inBytes, UINT32_MAX));
  st.next_out = out;
  st.avail_out = uint32_t(std::min<size_t>(outBytes, UINT32_MAX));
  const uint32_t inGiven = st.avail_in, outGiven = st.avail_out;
  const int result = isal_inflate(&st);
  in += inGiven - st.avail_in;
  inBytes -= inGiven - st.avail_in;
  out += outGiven - st.avail_out;
  outBytes -= outGiven - st.avail_out;
  if (result != ISAL_DECOMP_OK) // a damaged block, a distance before the start, a wrong checksum
    return ZlibInflater::Status::Damaged;
  return st.block_state == ISAL_BLOCK_FINISH ? ZlibInflater::Status::Ended : ZlibInflater::Status::Going;
}

} // namespace
#endif

ZlibInflater::Status ZlibInflater::inflate(const unsigned char *&in, size_t &inBytes, unsigned char *&out,
                                           size_t &outBytes)
{
  State &s = *m_state;
  if (s.damaged)
    return Status::Damaged;
  if (!s.ready) {
    if (!fill(s.header, s.headerHeld, kHeaderBytes, in, inBytes))
      return Status::Going;
    if (!s.start()) {
      s.damaged = true;
      return Status::Damaged;
    }
  }
#if QZ_HAVE_ISAL
  if (s.useIsal) {
    const Status status = inflateWithIsal(s.isal, in, inBytes, out, outBytes);
    s.damaged = status == Status::Damaged;
    return status;
  }
#endif
  if (!s.bodyEnded) {
    z_stream &z = s.stream;
    z.next_in = const_cast<unsigned char *>(in);
    z.avail_in = uInt(std::min<size_t>(inBytes, UINT_MAX));
    z.next_out = out;
    z.avail_out = uInt(std::min<size_t>(outBytes, UINT_MAX));
    const uInt inGiven = z.avail_in, outGiven = z.avail_out;
    const int result = ::inflate(&z, Z_NO_FLUSH);
    const size_t made = outGiven - z.avail_out;
    s.adler = adler32Of(s.adler, out, made);
    in += inGiven - z.avail_in;
    inBytes -= inGiven - z.avail_in;
    out += made;
    outBytes -= made;
    switch (result) {
    case Z_STREAM_END: s.bodyEnded = true; break;
    case Z_OK:
    case Z_BUF_ERROR: return Status::Going; // no progress possible without more input or room
    default: s.damaged = true; return Status::Damaged;
    }
  }
  if (!fill(s.trailer, s.trailerHeld, kTrailerBytes, in, inBytes))
    return Status::Going;
  const unsigned long stored = (unsigned long)s.trailer[0] << 24 | (unsigned long)s.trailer[1] << 16 |
                               (unsigned long)s.trailer[2] << 8 | s.trailer[3];
  if (stored != s.adler) {
    s.damaged = true;
    return Status::Damaged;
  }
  return Status::Ended;
}

unsigned long crc32Of(unsigned long crc, const unsigned char *data, size_t bytes)
{
#if QZ_HAVE_LIBDEFLATE
  return libdeflate_crc32(uint32_t(crc), data, bytes);
#else
  while (bytes > 0) {
    const uInt piece = uInt(std::min<size_t>(bytes, UINT_MAX));
    crc = ::crc32(crc, data, piece);
    data += piece;
    bytes -= piece;
  }
  return crc;
#endif
}
