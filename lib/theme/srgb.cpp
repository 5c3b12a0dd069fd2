/*
 * Converts 8-bit sRGB to XYZ and L*, and back. Colours pass through linear light on a 0..100
 * scale, then a 3x3 matrix. The XYZ-to-sRGB matrix is the computed inverse of the forward one, so
 * the two agree to rounding; both are built on first use and kept. Going from L* to a grey skips
 * the matrices, since luminance alone fixes it.
 */
#include "theme/srgb.h"

#include <algorithm>
#include <cmath>

namespace colormath {

namespace {

// CIE constants for L*: epsilon = (6/29)^3, kappa = (29/3)^3.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

Mat3 makeSrgbToXyz()
{
  // The luminance row is the standard's (Rec. 709 coefficients). The X and
  // Z rows follow from the primaries' chromaticities (x/y and z/y times the
  // primary's luminance), each row scaled so that sRGB white maps exactly
  // onto the D65 white above.
  constexpr Vec3 x = {0.64, 0.30, 0.15};
  constexpr Vec3 y = {0.33, 0.60, 0.06};
  constexpr Vec3 luminance = {0.2126, 0.7152, 0.0722};
  Mat3 m{};
  for (int i = 0; i < 3; ++i) {
    m[0][i] = luminance[i] * x[i] / y[i];
    m[1][i] = luminance[i];
    m[2][i] = luminance[i] * (1.0 - x[i] - y[i]) / y[i];
  }
  for (int row = 0; row < 3; ++row) {
    const double sum = m[row][0] + m[row][1] + m[row][2];
    // A row's sum is what equal channels of 1 map to. The X row ends up summing to 0.95047, so
    // linear white (100, 100, 100) gives X = 95.047.
    for (double &value : m[row])
      value *= kWhiteD65[row] / 100.0 / sum;
  }
  return m;
}

} // namespace

Vec3 multiply(const Mat3 &m, const Vec3 &v)
{
  Vec3 r{};
  for (int i = 0; i < 3; ++i)
    r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return r;
}

Mat3 inverse(const Mat3 &m)
{
  // Cofactors of the first row serve both the determinant and the inverse's first column. The
  // determinant must not be zero.
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  Mat3 r{};
  r[0][0] = c00 / det;
  r[1][0] = c01 / det;
  r[2][0] = c02 / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

double linearized(int channel)
{
  const double v = channel / 255.0;
  // Channels 0 to 10 take the straight segment: 10 / 255 = 0.0392, giving about 0.30 after
  // scaling.
  const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  return linear * 100.0;
}

int delinearized(double linear)
{
  const double v = linear / 100.0;
  const double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  // Clamping comes last, so slightly negative light becomes 0. Linear 50 encodes to 0.7354, times
  // 255 is 187.5, stored as 188.
  return std::clamp(static_cast<int>(std::floor(encoded * 255.0 + 0.5)), 0, 255);
}

const Mat3 &srgbToXyz()
{
  static const Mat3 m = makeSrgbToXyz();
  return m;
}

const Mat3 &xyzToSrgb()
{
  static const Mat3 m = inverse(srgbToXyz());
  return m;
}

Vec3 xyzFromRgb(QRgb rgb)
{
  return multiply(srgbToXyz(), {linearized(qRed(rgb)), linearized(qGreen(rgb)), linearized(qBlue(rgb))});
}

QRgb rgbFromLinear(const Vec3 &linear)
{
  return qRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

double lstarFromY(double y)
{
  const double t = y / 100.0;
  // Both branches give 6/29 at kEpsilon, so L* has no jump there (L* = 8).
  const double f = t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
  return 116.0 * f - 16.0;
}

double yFromLstar(double lstar)
{
  const double f = (lstar + 16.0) / 116.0;
  const double cube = f * f * f;
  // L* 50 gives f = 0.569 and a cube of 0.184, so Y is about 18.4.
  return 100.0 * (cube > kEpsilon ? cube : lstar / kKappa);
}

QRgb rgbFromLstar(double lstar)
{
  const int v = delinearized(yFromLstar(lstar));
  return qRgb(v, v, v);
}

double lstarFromRgb(QRgb rgb)
{
  return lstarFromY(xyzFromRgb(rgb)[1]);
}

} // namespace colormath
