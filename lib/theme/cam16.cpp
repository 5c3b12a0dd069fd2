/*
 * Converts colours between XYZ and CAM16's hue, chroma and lightness J, in both directions.
 * ViewingConditions::make works out the factors that depend on the surroundings alone, and a round
 * trip needs the same conditions on both sides. fromXyz goes from cone responses through
 * compression to opponent signals; toXyz undoes those steps in reverse order with the inverted
 * matrices, and returns no value where the requested combination cannot be inverted.
 */
#include "theme/cam16.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using colormath::Mat3;
using colormath::Vec3;

namespace {

// CAM16's cone-response matrix from XYZ.
constexpr Mat3 kM16 = {{{0.401288, 0.650173, -0.051461},
                        {-0.250268, 1.204414, 0.045854},
                        {-0.002079, 0.048952, 0.953127}}};

const Mat3 &m16Inverse()
{
  // Inverted on the first call and then shared; C++ makes the initialisation of a local static
  // thread-safe.
  static const Mat3 m = colormath::inverse(kM16);
  return m;
}

// The opponent signals (achromatic p2, red-green a, yellow-blue b) are linear
// in the post-adaptation responses; this is that map, inverted once.
constexpr Mat3 kOpponent = {{{2.0, 1.0, 0.05},
                             {1.0, -12.0 / 11.0, 1.0 / 11.0},
                             {1.0 / 9.0, 1.0 / 9.0, -2.0 / 9.0}}};

const Mat3 &opponentInverse()
{
  static const Mat3 m = colormath::inverse(kOpponent);
  return m;
}

double degrees(double radians)
{
  // atan2 gives angles from -180 to 180 degrees; negative ones are moved up a turn, so -90 becomes
  // 270.
  double d = radians * 180.0 / std::numbers::pi;
  d = std::fmod(d, 360.0);
  return d < 0 ? d + 360.0 : d;
}

// Post-adaptation compression of one cone response.
double adapt(double response, double fl)
{
  // The power is taken of the magnitude and the sign put back afterwards, since a negative base
  // with a fractional exponent gives NaN. The result approaches 400 but does not pass it, which is
  // the limit toXyz tests.
  const double f = std::pow(fl * std::abs(response) / 100.0, 0.42);
  return std::copysign(400.0 * f / (f + 27.13), response);
}

// Eccentricity factor of a hue angle.
double eccentricity(double hueDegrees)
{
  // Lies between 0.7 and 1.2, so it cannot bring p1 to zero or change its sign.
  return 0.25 * (std::cos(hueDegrees * std::numbers::pi / 180.0 + 2.0) + 3.8);
}

} // namespace

ViewingConditions ViewingConditions::make(const Vec3 &white, double adaptingLuminance,
                                          double backgroundLstar, double surround, bool discounting)
{
  ViewingConditions vc;
  const double la = adaptingLuminance;
  const Vec3 rgbW = colormath::multiply(kM16, white);
  const double f = 0.8 + surround / 10.0;
  // Linear between three anchors: surround 0, 1 and 2 give f of 0.8, 0.9 and 1.0, and c of 0.525,
  // 0.59 and 0.69.
  vc.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
  vc.nc = f;
  const double d = discounting ? 1.0 : std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-la - 42.0) / 92.0)), 0.0, 1.0);
  // With d = 1 each cone response of the white is scaled to 100; with d = 0 the factor is 1 and
  // nothing adapts.
  for (int i = 0; i < 3; ++i)
    vc.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
  const double k = 1.0 / (5.0 * la + 1.0);
  const double k4 = k * k * k * k;
  const double k4f = 1.0 - k4;
  vc.fl = k4 * la + 0.1 * k4f * k4f * std::cbrt(5.0 * la);
  vc.flRoot = std::pow(vc.fl, 0.25);
  const double yb = colormath::yFromLstar(std::max(0.1, backgroundLstar));
  vc.n = yb / white[1];
  vc.z = 1.48 + std::sqrt(vc.n);
  vc.nbb = 0.725 / std::pow(vc.n, 0.2);
  vc.ncb = vc.nbb;
  Vec3 rgbA{};
  for (int i = 0; i < 3; ++i)
    rgbA[i] = adapt(vc.rgbD[i] * rgbW[i], vc.fl);
  // The white's own achromatic response, with the weights of kOpponent's first row. fromXyz
  // divides by it, so the white itself gets J = 100.
  vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
  return vc;
}

const ViewingConditions &ViewingConditions::standard()
{
  // The adapting luminance comes to about 11.7 here, as L* 50 corresponds to a Y of about 18.4.
  static const ViewingConditions vc =
      make(colormath::kWhiteD65, (200.0 / std::numbers::pi) * colormath::yFromLstar(50.0) / 100.0, 50.0, 2.0, false);
  return vc;
}

Cam16 Cam16::fromXyz(const Vec3 &xyz, const ViewingConditions &vc)
{
  const Vec3 rgbC = colormath::multiply(kM16, xyz);
  Vec3 rgbA{};
  for (int i = 0; i < 3; ++i)
    rgbA[i] = adapt(vc.rgbD[i] * rgbC[i], vc.fl);
  const Vec3 opp = colormath::multiply(kOpponent, rgbA); // p2, a, b
  const double a = opp[1];
  const double b = opp[2];
  const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;

  Cam16 cam;
  cam.hue = degrees(std::atan2(b, a));
  const double ac = opp[0] * vc.nbb;
  cam.j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  const double p1 = 50000.0 / 13.0 * eccentricity(cam.hue) * vc.nc * vc.ncb;
  // For black all responses are 0; the 0.305 keeps this division defined, and t, J and chroma come
  // out as 0.
  const double t = p1 * std::hypot(a, b) / (u + 0.305);
  const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  cam.chroma = alpha * std::sqrt(cam.j / 100.0);
  return cam;
}

Cam16 Cam16::fromRgb(QRgb rgb, const ViewingConditions &vc)
{
  return fromXyz(colormath::xyzFromRgb(rgb), vc);
}

std::optional<Vec3> Cam16::toXyz(double hue, double chroma, double j, const ViewingConditions &vc)
{
  // Handled apart because the next step divides by the root of J. Zero lightness can only be
  // black, so it is refused with any positive chroma.
  if (j <= 0)
    return chroma <= 0 ? std::optional<Vec3>(Vec3{0, 0, 0}) : std::nullopt;
  const double alpha = chroma / std::sqrt(j / 100.0);
  // Chroma must not be negative: the fractional power would turn it into NaN, which the range
  // tests below let through.
  const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
  const double ac = vc.aw * std::pow(j / 100.0, 1.0 / (vc.c * vc.z));
  const double p1 = 50000.0 / 13.0 * eccentricity(hue) * vc.nc * vc.ncb;
  const double p2 = ac / vc.nbb;
  const double rad = hue * std::numbers::pi / 180.0;
  const double hCos = std::cos(rad);
  const double hSin = std::sin(rad);

  // u is linear in (p2, a, b); with a = g cos h and b = g sin h, the chroma
  // equation t (u + 0.305) = p1 g is linear in the magnitude g.
  const Mat3 &inv = opponentInverse();
  Vec3 uCoeff{}; // u as a combination of p2, a, b
  for (int k = 0; k < 3; ++k)
    uCoeff[k] = (20.0 * inv[0][k] + 20.0 * inv[1][k] + 21.0 * inv[2][k]) / 20.0;
  // Collecting the terms in g leaves this factor on its left side. At zero or below no finite,
  // non-negative g solves the equation: the chroma is too high for this hue and lightness. With
  // chroma 0, t and g are both 0.
  const double denominator = p1 - t * (uCoeff[1] * hCos + uCoeff[2] * hSin);
  if (denominator <= 0)
    return std::nullopt;
  const double g = t * (uCoeff[0] * p2 + 0.305) / denominator;
  const Vec3 rgbA = colormath::multiply(inv, {p2, g * hCos, g * hSin});

  Vec3 rgbC{};
  for (int i = 0; i < 3; ++i) {
    const double magnitude = std::abs(rgbA[i]);
    if (magnitude >= 400.0)
      return std::nullopt;
    // Solves adapt's formula for f: a magnitude of 200 gives 27.13, which adapt maps back to 200.
    // At 400 the divisor would be zero, hence the test above.
    const double base = 27.13 * magnitude / (400.0 - magnitude);
    rgbC[i] = std::copysign(100.0 / vc.fl * std::pow(base, 1.0 / 0.42), rgbA[i]) / vc.rgbD[i];
  }
  return colormath::multiply(m16Inverse(), rgbC);
}
