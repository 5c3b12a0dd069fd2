#pragma once
// The tones (0..100) of one hue at one chroma.

#include <QColor>

class TonalPalette
{
public:
  TonalPalette() = default;
  TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}

  double hue() const { return m_hue; }
  double chroma() const { return m_chroma; }

  /// The palette's colour at a tone (chroma reduced where sRGB has less).
  QRgb tone(double tone) const;

private:
  double m_hue = 0;
  double m_chroma = 0;
};
