#include "services/decode/area_reduce.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Weights are fractions of 1 << kWeightBits. A row reduced across keeps
// kKeptBits more than 8 bits a channel; summed down, it stays within 32 bits:
// 255 << (kKeptBits + kWeightBits) < 2^32.
constexpr int kWeightBits = 14;
constexpr int kKeptBits = 6;
constexpr int kDropAcross = kWeightBits - kKeptBits;
constexpr int kDropDown = kKeptBits + kWeightBits;

} // namespace

std::vector<AreaReduce::Share> AreaReduce::sharesOf(int source, int target)
{
  // Source pixel i spans [i * target, (i + 1) * target) and output pixel d
  // spans [d * source, (d + 1) * source): both cover source * target units.
  // The weight given at a boundary u is round(u * 2^kWeightBits / source),
  // so each output pixel's weights add up to exactly 2^kWeightBits.
  const auto mark = [source](qint64 u) {
    return qint64((u * (qint64(1) << (kWeightBits + 1)) + source) / (2 * qint64(source)));
  };
  std::vector<Share> shares(size_t(std::max(0, source)));
  for (int i = 0; i < source; ++i) {
    const qint64 start = qint64(i) * target, end = start + target;
    const int first = int(start / source);
    const qint64 boundary = qint64(first + 1) * source;
    Share &share = shares[size_t(i)];
    share.first = first;
    share.ends = end >= boundary;
    if (end <= boundary) {
      share.head = uint32_t(mark(end) - mark(start));
      share.tail = 0;
    } else {
      share.head = uint32_t(mark(boundary) - mark(start));
      share.tail = uint32_t(mark(end) - mark(boundary));
    }
  }
  return shares;
}

AreaReduce::AreaReduce(QSize source, QSize target, QImage::Format format)
    : m_image(target, format), m_columns(sharesOf(source.width(), target.width())),
      m_rows(sharesOf(source.height(), target.height()))
{
  const size_t across = size_t(std::max(0, target.width()) + 1) * 4;
  m_horizontal.assign(across, 0);
  m_current.assign(across, 0);
  m_next.assign(across, 0);
#if defined(__SSE2__)
  makeTaps();
#endif
}

#if defined(__SSE2__)
void AreaReduce::makeTaps()
{
  // Output pixel d takes head from each source pixel whose first is d, and
  // tail from the one before d's first whose share runs over into d: a run
  // of neighbouring source pixels. The runs are read as pairs of pixels,
  // one window of the same length for every output pixel, moved back from
  // the row's end so that it never reads past it.
  const int source = int(m_columns.size()), target = m_image.width();
  std::vector<int> low(size_t(target), source), high(size_t(target), -1);
  const auto takes = [&](int d, int i) {
    low[size_t(d)] = std::min(low[size_t(d)], i);
    high[size_t(d)] = std::max(high[size_t(d)], i);
  };
  for (int i = 0; i < source; ++i) {
    const Share &share = m_columns[size_t(i)];
    takes(share.first, i);
    if (share.tail != 0 && share.first + 1 < target)
      takes(share.first + 1, i);
  }
  int longest = 0;
  for (int d = 0; d < target; ++d)
    longest = std::max(longest, high[size_t(d)] - low[size_t(d)] + 1);
  m_pairsPerPixel = (longest + 1) / 2;
  const int window = 2 * m_pairsPerPixel;
  if (target <= 0 || window > source) {
    m_pairsPerPixel = 0; // a row narrower than one window: pixel by pixel
    return;
  }
  m_tapStart.assign(size_t(target), 0);
  std::vector<uint16_t> weights(size_t(target) * size_t(window), 0);
  for (int d = 0; d < target; ++d)
    m_tapStart[size_t(d)] = std::min(low[size_t(d)], source - window);
  for (int i = 0; i < source; ++i) {
    const Share &share = m_columns[size_t(i)];
    const auto weigh = [&](int d, uint32_t weight) {
      weights[size_t(d) * size_t(window) + size_t(i - m_tapStart[size_t(d)])] = uint16_t(weight);
    };
    weigh(share.first, share.head);
    if (share.tail != 0 && share.first + 1 < target)
      weigh(share.first + 1, share.tail);
  }
  // Two neighbouring weights a lane: the pairs pmaddwd multiplies.
  m_tapPairs.resize(size_t(target) * size_t(m_pairsPerPixel));
  for (size_t k = 0; k < m_tapPairs.size(); ++k) {
    const uint32_t pair = uint32_t(weights[2 * k]) | uint32_t(weights[2 * k + 1]) << 16;
    m_tapPairs[k] = {{pair, pair, pair, pair}};
  }
}
#endif

#if defined(__SSE2__)
namespace {

/// Output pixels [0, count) of one row, each from `Pairs` pairs of source
/// pixels (see AreaReduce::reducePairs); weights holds each pair's two
/// weights in every 32-bit lane.
template <int Pairs>
void reducePairsOf(const QRgb *row, const int *start, const __m128i *weights, size_t count, uint32_t *across)
{
  const __m128i zero = _mm_setzero_si128();
  for (size_t d = 0; d < count; ++d, weights += Pairs) {
    const QRgb *from = row + start[d];
    __m128i sum = zero;
    for (int k = 0; k < Pairs; ++k) {
      const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(from + 2 * k)), zero);
      const __m128i swapped = _mm_shuffle_epi32(two, _MM_SHUFFLE(1, 0, 3, 2));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(two, swapped), weights[k]));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(across + d * 4), sum);
  }
}

} // namespace

void AreaReduce::reducePairs(const QRgb *row)
{
  // Two source pixels at once: their channels interleaved in 16-bit lanes
  // (blue, blue, green, green, ...), multiplied by their two weights and
  // added in pairs, give the four channels' sums of both. Channels (8 bits)
  // and weights (at most 1 << kWeightBits) fit the signed 16-bit lanes.
  uint32_t *across = m_horizontal.data();
  const auto *weights = reinterpret_cast<const __m128i *>(m_tapPairs.data());
  const int *start = m_tapStart.data();
  const size_t count = m_tapStart.size();
  switch (m_pairsPerPixel) {
  case 1: return reducePairsOf<1>(row, start, weights, count, across);
  case 2: return reducePairsOf<2>(row, start, weights, count, across);
  case 3: return reducePairsOf<3>(row, start, weights, count, across);
  case 4: return reducePairsOf<4>(row, start, weights, count, across);
  default: break;
  }
  const __m128i zero = _mm_setzero_si128();
  for (size_t d = 0; d < count; ++d) {
    const QRgb *from = row + start[d];
    __m128i sum = zero;
    for (int k = 0; k < m_pairsPerPixel; ++k, ++weights, from += 2) {
      const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(from)), zero);
      const __m128i swapped = _mm_shuffle_epi32(two, _MM_SHUFFLE(1, 0, 3, 2));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(two, swapped), *weights));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(across + d * 4), sum);
  }
}
#endif

template <typename Pixel> void AreaReduce::reduceAcross(Pixel pixel)
{
  // Each output pixel's sum is kept in registers until its last source
  // pixel, whose share of the next one starts that one's sum.
  uint32_t *across = m_horizontal.data();
  const Share *share = m_columns.data();
  const size_t width = m_columns.size();
#if defined(__SSE2__)
  // Four channels at once. Channels (8 bits) and weights (at most
  // 1 << kWeightBits) fit 16-bit lanes: each 32-bit lane holds a value and
  // a zero, so a multiply-add of the two gives their 32-bit product.
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (size_t x = 0; x < width; ++x, ++share) {
    const __m128i p = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel(x))), zero), zero);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(p, _mm_set1_epi32(int(share->head))));
    if (share->ends) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(across + size_t(share->first) * 4), sum);
      sum = _mm_madd_epi16(p, _mm_set1_epi32(int(share->tail)));
    }
  }
#else
  uint32_t sum[4] = {0, 0, 0, 0};
  for (size_t x = 0; x < width; ++x, ++share) {
    const QRgb p = pixel(x);
    const uint32_t channels[4] = {uint32_t(qBlue(p)), uint32_t(qGreen(p)), uint32_t(qRed(p)),
                                  uint32_t(qAlpha(p))};
    for (int k = 0; k < 4; ++k)
      sum[k] += share->head * channels[k];
    if (share->ends) {
      uint32_t *out = across + size_t(share->first) * 4;
      for (int k = 0; k < 4; ++k) {
        out[k] = sum[k];
        sum[k] = share->tail * channels[k];
      }
    }
  }
#endif
}

void AreaReduce::addRow(const QRgb *row)
{
  if (m_image.isNull() || m_sourceRow >= int(m_rows.size()))
    return;
#if defined(__SSE2__)
  if (m_pairsPerPixel > 0)
    reducePairs(row);
  else
#endif
    reduceAcross([row](size_t x) { return row[x]; });
  addAcross();
}

void AreaReduce::addRgbRow(const uchar *row)
{
  if (m_image.isNull() || m_sourceRow >= int(m_rows.size()))
    return;
  const auto pixel = [row](size_t x) {
    const uchar *p = row + 3 * x;
    return 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
  };
#if defined(__SSE2__)
  if (m_pairsPerPixel > 0) {
    // Made 32-bit first, the row then takes the pairwise road.
    m_wideRow.resize(m_columns.size());
    const size_t width = m_wideRow.size();
    QRgb *wide = m_wideRow.data();
    // Four bytes read at each pixel (red, green, blue and the next red),
    // turned around: all but the last pixel, whose fourth byte is past the row.
    size_t x = 0;
    for (; x + 1 < width; ++x) {
      uint32_t bytes;
      std::memcpy(&bytes, row + 3 * x, 4);
      wide[x] = 0xff000000u | (qFromBigEndian(bytes) >> 8);
    }
    for (; x < width; ++x)
      wide[x] = pixel(x);
    reducePairs(m_wideRow.data());
  } else
#endif
    reduceAcross(pixel);
  addAcross();
}

void AreaReduce::addAcross()
{
  const Share down = m_rows[size_t(m_sourceRow)];
  if (down.first > m_outputRow) {
    finishRow(m_outputRow);
    m_current.swap(m_next);
    std::fill(m_next.begin(), m_next.end(), 0);
    m_outputRow = down.first;
  }
  constexpr uint32_t half = uint32_t(1) << (kDropAcross - 1);
  // Plain pointers: the loops below then keep them in registers.
  const uint32_t *across = m_horizontal.data();
  uint32_t *current = m_current.data();
  uint32_t *next = m_next.data();
  const size_t values = m_horizontal.size() - 4;
  size_t i = 0;
#if defined(__SSE2__)
  // The row's values, rounded to kKeptBits more than 8 bits, fit 16-bit
  // lanes as the weights do (see reduceAcross).
  const __m128i rounding = _mm_set1_epi32(int(half));
  const __m128i head = _mm_set1_epi32(int(down.head)), tail = _mm_set1_epi32(int(down.tail));
  const auto rounded = [&](size_t at) {
    return _mm_srli_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(across + at)), rounding),
                          kDropAcross);
  };
  const auto add = [](uint32_t *to, __m128i value) {
    auto *at = reinterpret_cast<__m128i *>(to);
    _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), value));
  };
  if (down.tail == 0) {
    for (; i + 4 <= values; i += 4)
      add(current + i, _mm_madd_epi16(rounded(i), head));
  } else {
    for (; i + 4 <= values; i += 4) {
      const __m128i value = rounded(i);
      add(current + i, _mm_madd_epi16(value, head));
      add(next + i, _mm_madd_epi16(value, tail));
    }
  }
#endif
  for (; i < values; ++i) {
    const uint32_t value = (across[i] + half) >> kDropAcross;
    current[i] += down.head * value;
    if (down.tail != 0)
      next[i] += down.tail * value;
  }
  ++m_sourceRow;
  if (m_sourceRow == int(m_rows.size()))
    finishRow(m_outputRow);
}

void AreaReduce::finishRow(int y)
{
  if (y < 0 || y >= m_image.height())
    return;
  auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(y));
  constexpr uint32_t half = uint32_t(1) << (kDropDown - 1);
  const uint32_t *sum = m_current.data();
  const int width = m_image.width();
  int x = 0;
#if defined(__SSE2__)
  // Each channel's sum is at most 255.5 << kDropDown (the weights of an
  // output pixel add up to one), so it ends within a byte: packing loses
  // nothing, and the bytes come out in a QRgb's memory order.
  const __m128i rounding = _mm_set1_epi32(int(half));
  const auto channels = [&](int at) {
    return _mm_srli_epi32(
        _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sum + size_t(at) * 4)), rounding),
        kDropDown);
  };
  for (; x + 4 <= width; x += 4) {
    const __m128i low = _mm_packs_epi32(channels(x), channels(x + 1));
    const __m128i high = _mm_packs_epi32(channels(x + 2), channels(x + 3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(low, high));
  }
#endif
  for (; x < width; ++x) {
    const uint32_t *pixel = sum + size_t(x) * 4;
    out[x] = qRgba(int((pixel[2] + half) >> kDropDown), int((pixel[1] + half) >> kDropDown),
                   int((pixel[0] + half) >> kDropDown), int((pixel[3] + half) >> kDropDown));
  }
}
