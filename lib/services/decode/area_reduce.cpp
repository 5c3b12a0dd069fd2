#include "services/decode/area_reduce.h"

#include <algorithm>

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
}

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
  reduceAcross([row](size_t x) { return row[x]; });
  addAcross();
}

void AreaReduce::addRgbRow(const uchar *row)
{
  if (m_image.isNull() || m_sourceRow >= int(m_rows.size()))
    return;
  reduceAcross([row](size_t x) {
    const uchar *p = row + 3 * x;
    return 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
  });
  addAcross();
}

void AreaReduce::addAcross()
{
  uint32_t *across = m_horizontal.data();
  const Share down = m_rows[size_t(m_sourceRow)];
  if (down.first > m_outputRow) {
    finishRow(m_outputRow);
    m_current.swap(m_next);
    std::fill(m_next.begin(), m_next.end(), 0);
    m_outputRow = down.first;
  }
  constexpr uint32_t half = uint32_t(1) << (kDropAcross - 1);
  const size_t values = m_horizontal.size() - 4;
  size_t i = 0;
#if defined(__SSE2__)
  // The row's values, rounded to kKeptBits more than 8 bits, fit 16-bit
  // lanes as the weights do (see reduceAcross).
  const __m128i rounding = _mm_set1_epi32(int(half));
  const __m128i head = _mm_set1_epi32(int(down.head)), tail = _mm_set1_epi32(int(down.tail));
  for (; i + 4 <= values; i += 4) {
    const __m128i value = _mm_srli_epi32(
        _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(across + i)), rounding), kDropAcross);
    auto *current = reinterpret_cast<__m128i *>(m_current.data() + i);
    _mm_storeu_si128(current, _mm_add_epi32(_mm_loadu_si128(current), _mm_madd_epi16(value, head)));
    if (down.tail != 0) {
      auto *next = reinterpret_cast<__m128i *>(m_next.data() + i);
      _mm_storeu_si128(next, _mm_add_epi32(_mm_loadu_si128(next), _mm_madd_epi16(value, tail)));
    }
  }
#endif
  for (; i < values; ++i) {
    const uint32_t value = (across[i] + half) >> kDropAcross;
    m_current[i] += down.head * value;
    if (down.tail != 0)
      m_next[i] += down.tail * value;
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
  for (int x = 0; x < m_image.width(); ++x, sum += 4)
    out[x] = qRgba(int((sum[2] + half) >> kDropDown), int((sum[1] + half) >> kDropDown),
                   int((sum[0] + half) >> kDropDown), int((sum[3] + half) >> kDropDown));
}
