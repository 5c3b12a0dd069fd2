/*
 * Each call solves the colour anew; no tone is cached.
 */
#include "theme/tonal_palette.h"

#include "theme/hct.h"

QRgb TonalPalette::tone(double tone) const
{
  return Hct::solve(m_hue, m_chroma, tone);
}
