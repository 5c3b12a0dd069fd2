#pragma once
// sRGB, CIE XYZ and CIE L* conversions shared by the colour-scheme maths.
// XYZ is on the 0..100 scale with the D65 white (95.047, 100, 108.883).

#include <QColor>

#include <array>

namespace colormath {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 multiply(const Mat3 &m, const Vec3 &v);
Mat3 inverse(const Mat3 &m);

/// The D65 reference white used by CIE L*a*b* and CAM16.
inline constexpr Vec3 kWhiteD65 = {95.047, 100.0, 108.883};

/// An 8-bit sRGB channel (0..255) as linear light on the 0..100 scale.
double linearized(int channel);
/// Linear light (0..100) back to an 8-bit channel, rounded and clamped.
int delinearized(double linear);

/// Linear sRGB (0..100) to XYZ and back.
const Mat3 &srgbToXyz();
const Mat3 &xyzToSrgb();

Vec3 xyzFromRgb(QRgb rgb);
/// Opaque colour for a linear sRGB triple, each channel rounded and clamped.
QRgb rgbFromLinear(const Vec3 &linear);

/// CIE lightness L* (0..100) of a relative luminance Y (0..100), and back.
double lstarFromY(double y);
double yFromLstar(double lstar);

/// The grey of the given L*.
QRgb rgbFromLstar(double lstar);
/// L* of an sRGB colour (alpha ignored).
double lstarFromRgb(QRgb rgb);

} // namespace colormath
