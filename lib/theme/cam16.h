#pragma once
// CAM16 colour appearance model (Li et al., 2017): hue, chroma and lightness J
// of an XYZ colour under given viewing conditions, and the inverse.

#include "theme/srgb.h"

#include <optional>

struct ViewingConditions
{
  /// Average surround, a mid-grey (L* 50) background, adapting luminance of
  /// a mid-grey under 200 lux, D65 white, illuminant not discounted: the
  /// conditions Material's HCT colour space is defined with.
  static const ViewingConditions &standard();

  static ViewingConditions make(const colormath::Vec3 &white, double adaptingLuminance,
                                double backgroundLstar, double surround, bool discounting);

  double n = 0, aw = 0, nbb = 0, ncb = 0, c = 0, nc = 0, fl = 0, flRoot = 0, z = 0;
  colormath::Vec3 rgbD{}; ///< degree-of-adaptation factors per cone response
};

struct Cam16
{
  double hue = 0;    ///< degrees, 0..360
  double chroma = 0; ///< C
  double j = 0;      ///< lightness J

  static Cam16 fromXyz(const colormath::Vec3 &xyz,
                       const ViewingConditions &vc = ViewingConditions::standard());
  static Cam16 fromRgb(QRgb rgb, const ViewingConditions &vc = ViewingConditions::standard());

  /// XYZ of the colour with this hue, chroma and J, or nothing when no
  /// physical stimulus has them (the model's equations have no solution).
  static std::optional<colormath::Vec3> toXyz(double hue, double chroma, double j,
                                              const ViewingConditions &vc = ViewingConditions::standard());
};
