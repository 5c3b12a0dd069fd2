#include "services/decode/zlib_inflate.h"

#include <array>
#include <cstdint>

// The Windows build links no zlib of its own (Qt's is private to it): its
// PNGs are all read by Qt's reader.
struct ZlibInflater::State
{
};

bool ZlibInflater::available() { return false; }

ZlibInflater::ZlibInflater() = default;
ZlibInflater::~ZlibInflater() = default;

ZlibInflater::Status ZlibInflater::inflate(const unsigned char *&, size_t &, unsigned char *&, size_t &)
{
  return Status::Damaged;
}

unsigned long crc32Of(unsigned long crc, const unsigned char *data, size_t bytes)
{
  static const auto table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  uint32_t c = uint32_t(crc) ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < bytes; ++i)
    c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
