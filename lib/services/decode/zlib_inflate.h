#pragma once
// A zlib stream (a PNG's pixel data) inflated piece by piece, as the file is
// read: nothing but the few rows being worked on is ever held, so a large
// picture costs no memory (and no page faults) beyond its output.

#include <cstddef>
#include <memory>

class ZlibInflater
{
public:
  /// False on a build without zlib: callers take another road.
  static bool available();

  ZlibInflater();
  ~ZlibInflater();
  ZlibInflater(const ZlibInflater &) = delete;
  ZlibInflater &operator=(const ZlibInflater &) = delete;

  enum class Status {
    Going,   ///< wants more input or more room
    Ended,   ///< the stream ended (its checksum matched)
    Damaged, ///< not a valid stream, or no zlib
  };
  /// Inflates from in (inBytes) into out (outBytes) as far as either goes;
  /// both are moved past what was used.
  Status inflate(const unsigned char *&in, size_t &inBytes, unsigned char *&out, size_t &outBytes);

private:
  struct State;
  std::unique_ptr<State> m_state;
};

/// The CRC-32 of [data, data + bytes) continued from crc (0 to start), the
/// checksum every PNG chunk ends with.
unsigned long crc32Of(unsigned long crc, const unsigned char *data, size_t bytes);
