#include "theme/hct.h"

#include "theme/cam16.h"

#include <algorithm>
#include <cmath>
#include <optional>

using colormath::Vec3;

namespace {

// Solves for the CAM16 lightness J of the colour of the given hue and chroma
// whose relative luminance is y. Luminance grows with J at fixed hue and
// chroma, roughly as J squared, which gives Newton steps; a bracket keeps
// them safe and falls back to bisection. Below some J the model has no
// stimulus for that chroma; such a J counts as too dark.
std::optional<Vec3> xyzForLuminance(double hue, double chroma, double y)
{
  const double tolerance = 1e-11 * std::max(1.0, y);
  double lo = 0.0;
  double hi = 200.0;
  double j = std::clamp(11.0 * std::sqrt(y), 1.0, 199.0);
  for (int i = 0; i < 200 && hi - lo > 1e-12; ++i) {
    const std::optional<Vec3> xyz = Cam16::toXyz(hue, chroma, j);
    if (!xyz) {
      (j < 100.0 ? lo : hi) = j;
      j = 0.5 * (lo + hi);
      continue;
    }
    const double luminance = (*xyz)[1];
    if (std::abs(luminance - y) <= tolerance)
      return xyz;
    (luminance < y ? lo : hi) = j;
    double next = luminance > 0 ? j + (y - luminance) * j / (2.0 * luminance) : lo;
    if (!(next > lo && next < hi))
      next = 0.5 * (lo + hi);
    j = next;
  }
  return std::nullopt;
}

// Linear sRGB of (hue, chroma, luminance) when it is inside the gamut.
std::optional<Vec3> linearInGamut(double hue, double chroma, double y)
{
  const std::optional<Vec3> xyz = xyzForLuminance(hue, chroma, y);
  if (!xyz)
    return std::nullopt;
  const Vec3 linear = colormath::multiply(colormath::xyzToSrgb(), *xyz);
  constexpr double kSlack = 1e-7; // rounding noise of the matrices
  for (double channel : linear)
    if (channel < -kSlack || channel > 100.0 + kSlack)
      return std::nullopt;
  return linear;
}

double sanitizedDegrees(double degrees)
{
  degrees = std::fmod(degrees, 360.0);
  return degrees < 0 ? degrees + 360.0 : degrees;
}

} // namespace

Hct Hct::fromRgb(QRgb rgb)
{
  const Cam16 cam = Cam16::fromRgb(rgb);
  return {cam.hue, cam.chroma, colormath::lstarFromRgb(rgb)};
}

QRgb Hct::solve(double hue, double chroma, double tone)
{
  if (chroma < 1e-4 || tone < 1e-4 || tone > 99.9999)
    return colormath::rgbFromLstar(tone);
  hue = sanitizedDegrees(hue);
  const double y = colormath::yFromLstar(tone);
  if (const std::optional<Vec3> linear = linearInGamut(hue, chroma, y))
    return colormath::rgbFromLinear(*linear);

  // Out of gamut: the colours of this hue and tone that sRGB shows have
  // chroma 0 up to some limit; find that limit.
  double lo = 0.0;
  double hi = chroma;
  Vec3 best = {y, y, y}; // the grey of this tone
  for (int i = 0; i < 40; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (const std::optional<Vec3> linear = linearInGamut(hue, mid, y)) {
      lo = mid;
      best = *linear;
    } else {
      hi = mid;
    }
  }
  return colormath::rgbFromLinear(best);
}
