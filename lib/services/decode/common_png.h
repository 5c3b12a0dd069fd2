#pragma once
// A quick road for the PNGs most pictures are: 8 bits a channel, grey, grey
// and alpha, RGB or RGBA, not interlaced, with no transparent colour, gamma,
// chromaticities or colour profile (an sRGB chunk is fine). The file is read
// piece by piece, its pixel data inflated as it comes (zlib_inflate.h), each
// row unfiltered and turned into the painter's format, or reduced on the fly
// to the size asked (area_reduce.h): a screen-size picture never holds the
// full frame, nor the file, in memory.
//
// Every other PNG, and every file damaged in any way (a checksum that does
// not match, pixel data cut short or too long, an unknown filter, chunks out
// of order), is left to Qt's reader, which decides as for any other file:
// this road only ever shows what Qt shows, sooner.

#include <QImage>
#include <QSize>

#include <optional>

class QIODevice;

/// A PNG of the common kind, known by its header.
class CommonPng
{
public:
  /// The header of file (peeked at, nothing read) when it is a PNG of the
  /// common kind within the image limits; none otherwise.
  static std::optional<CommonPng> inspect(QIODevice &file);

  QSize size() const { return {m_width, m_height}; }
  bool hasAlpha() const { return m_channels == 2 || m_channels == 4; }

  /// Reads file from its start and returns the picture, reduced by an area
  /// average to target when target is valid and smaller (full size
  /// otherwise): RGB32, or ARGB32_Premultiplied with an alpha channel. Null
  /// when the file turns out damaged or of another kind (a palette or gamma
  /// chunk further on), or on a build without zlib. Leaves the device anywhere.
  QImage decode(QIODevice &file, QSize target) const;

private:
  CommonPng() = default;
  int m_width = 0, m_height = 0, m_channels = 0;

};
