#include "services/decode/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

struct ZlibInflater::State
{
  z_stream stream{};
  bool ready = false;
};

bool ZlibInflater::available() { return true; }

ZlibInflater::ZlibInflater() : m_state(std::make_unique<State>())
{
  m_state->ready = inflateInit(&m_state->stream) == Z_OK;
}

ZlibInflater::~ZlibInflater()
{
  if (m_state->ready)
    inflateEnd(&m_state->stream);
}

ZlibInflater::Status ZlibInflater::inflate(const unsigned char *&in, size_t &inBytes, unsigned char *&out,
                                           size_t &outBytes)
{
  if (!m_state->ready)
    return Status::Damaged;
  z_stream &z = m_state->stream;
  z.next_in = const_cast<unsigned char *>(in);
  z.avail_in = uInt(std::min<size_t>(inBytes, UINT_MAX));
  z.next_out = out;
  z.avail_out = uInt(std::min<size_t>(outBytes, UINT_MAX));
  const uInt inGiven = z.avail_in, outGiven = z.avail_out;
  const int result = ::inflate(&z, Z_NO_FLUSH);
  in += inGiven - z.avail_in;
  inBytes -= inGiven - z.avail_in;
  out += outGiven - z.avail_out;
  outBytes -= outGiven - z.avail_out;
  switch (result) {
  case Z_STREAM_END: return Status::Ended;
  case Z_OK:
  case Z_BUF_ERROR: return Status::Going; // no progress possible without more input or room
  default: return Status::Damaged;
  }
}

unsigned long crc32Of(unsigned long crc, const unsigned char *data, size_t bytes)
{
  while (bytes > 0) {
    const uInt piece = uInt(std::min<size_t>(bytes, UINT_MAX));
    crc = ::crc32(crc, data, piece);
    data += piece;
    bytes -= piece;
  }
  return crc;
}
