#pragma once

// One PNG row after inflating: its filter undone, its bytes turned into the
// painter's 32-bit pixels, and handed to the picture, whole or reduced.

#include "services/decode/area_reduce.h"

#include <QImage>
#include <QSize>

#include <optional>
#include <vector>

/// The channels of an 8-bit PNG colour type: 1 grey, 2 grey and alpha,
/// 3 RGB, 4 RGBA; 0 for a palette or an unknown type.
int pngChannelsOf(int colourType);

/// Undoes one row's filter in place; prior is the row above, unfiltered
/// (zeros for the first). False for an unknown filter.
bool unfilterPngRow(uchar filter, uchar *row, const uchar *prior, qsizetype bytes, int pixelBytes);

/// One unfiltered row as premultiplied 32-bit pixels.
void pngRowToPixels(const uchar *row, QRgb *out, int width, int channels);

/// Where the unfiltered rows go: turned into the painter's format and
/// written out, or reduced on the fly to the target size.
class PngRowSink
{
public:
  PngRowSink(QSize size, int channels, QSize target);

  bool ready() const;
  QImage image() const;
  void take(const uchar *pixels, int y);

private:
  const QSize m_size;
  const int m_channels;
  QImage m_full;
  std::optional<AreaReduce> m_reduce;
  std::vector<QRgb> m_line;
};
