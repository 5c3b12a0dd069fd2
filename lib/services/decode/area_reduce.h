#pragma once
// Reduces a picture to a smaller size by averaging the area each output
// pixel covers, taking the source one row at a time: a decoder hands over
// each row as it is made, and the whole picture is never held at full size.
// The weights are exact fractions of each source pixel, so a flat area stays
// exactly flat and nothing is lost at the edges. Premultiplied ARGB in and out.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

class AreaReduce
{
public:
  /// From source to target; each side of target no larger than source's.
  AreaReduce(QSize source, QSize target, QImage::Format format);

  /// The picture being made (null when it could not be allocated).
  const QImage &image() const { return m_image; }
  /// Takes the next source row, source.width() premultiplied pixels.
  void addRow(const QRgb *row);

private:
  struct Share
  {
    int first;     // the output index the source pixel falls in first
    uint32_t head; // its weight there
    uint32_t tail; // its weight in the next one (0 when it lies whole in the first)
    bool ends;     // the output pixel `first` has no source pixel after this one
  };
  static std::vector<Share> sharesOf(int source, int target);
  void finishRow(int y);

  QImage m_image;
  std::vector<Share> m_columns, m_rows;
  std::vector<uint32_t> m_horizontal;           // one source row reduced across, 4 per pixel (+1 pixel)
  std::vector<uint32_t> m_current, m_next;      // the output rows being summed, 4 per pixel
  int m_sourceRow = 0;
  int m_outputRow = 0;
};
