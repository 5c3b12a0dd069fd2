#pragma once
// HCT colour space: CAM16 hue and chroma with CIE L* as tone. Tone alone
// decides contrast, hue and chroma alone decide the colour's character.

#include <QColor>

struct Hct
{
  double hue = 0;    ///< CAM16 hue, degrees 0..360
  double chroma = 0; ///< CAM16 chroma
  double tone = 0;   ///< CIE L*, 0..100

  static Hct fromRgb(QRgb rgb);

  /// The sRGB colour with this hue, chroma and tone. When that colour lies
  /// outside sRGB, the one of the same hue and tone with the most chroma
  /// sRGB can show. Always opaque.
  static QRgb solve(double hue, double chroma, double tone);
  QRgb toRgb() const { return solve(hue, chroma, tone); }
};
