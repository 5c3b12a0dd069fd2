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
  /// Takes the next source row as source.width() opaque pixels of three
  /// bytes (red, green, blue): the same as addRow on those pixels, without
  /// turning the row into 32-bit pixels first.
  void addRgbRow(const uchar *row);

private:
  struct Share
  {
    int first;     // the output index the source pixel falls in first
    uint32_t head; // its weight there
    uint32_t tail; // its weight in the next one (0 when it lies whole in the first)
    bool ends;     // the output pixel `first` has no source pixel after this one
  };
  static std::vector<Share> sharesOf(int source, int target);
#if defined(__SSE2__)
  /// The weights of the pairwise road (reducePairs), from m_columns.
  void makeTaps();
  /// Reduces one row across into m_horizontal, two source pixels at a time.
  void reducePairs(const QRgb *row);
#endif
  /// Reduces one source row across into m_horizontal; pixel(x) gives its
  /// pixels as QRgb.
  template <typename Pixel> void reduceAcross(Pixel pixel);
  /// Adds the row reduced across to the output rows it falls in.
  void addAcross();
  void finishRow(int y);

  QImage m_image;
  std::vector<Share> m_columns, m_rows;
  // The pairwise road: the first source pixel each output pixel reads, and
  // its weights, two a value (the first in the low half); none when the
  // rows are too narrow for it (or without SSE2).
  std::vector<int> m_tapStart;
  struct alignas(16) WeightPair
  {
    uint32_t lanes[4]; // a pair's two weights (the first in the low half), in every lane
  };
  std::vector<WeightPair> m_tapPairs;
  int m_pairsPerPixel = 0;
  std::vector<QRgb> m_wideRow; // a three-byte row made 32-bit
  // Sums of 4 channels a pixel: blue, green, red, alpha (a QRgb's bytes in
  // memory, on the little-endian machines this runs on).
  std::vector<uint32_t> m_horizontal;      // one source row reduced across (+1 pixel)
  std::vector<uint32_t> m_current, m_next; // the output rows being summed
  int m_sourceRow = 0;
  int m_outputRow = 0;
};
