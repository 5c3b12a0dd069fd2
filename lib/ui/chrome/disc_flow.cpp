/*
 * Computes the corners and the total height of a wrapped flow of discs, both through perLine so
 * that they agree.
 */
#include "ui/chrome/disc_flow.h"

#include <QtGlobal>

namespace {
// n discs have n - 1 gaps, so one gap is added before dividing: (200 + 8) / (34 + 8) gives 4.
int perLine(int diameter, int gap, int width) { return qMax(1, (width + gap) / (diameter + gap)); }
} // namespace

QList<QPoint> discFlow(int count, int diameter, int gap, int width)
{
  const int n = perLine(diameter, gap, width);
  QList<QPoint> corners;
  for (int i = 0; i < count; ++i)
    corners.append(QPoint((i % n) * (diameter + gap), (i / n) * (diameter + gap)));
  return corners;
}

int discFlowHeight(int count, int diameter, int gap, int width)
{
  if (count <= 0)
    return 0;
  // Rounds up: (10 + 4 - 1) / 4 gives 3 lines.
  const int lines = (count + perLine(diameter, gap, width) - 1) / perLine(diameter, gap, width);
  return lines * diameter + (lines - 1) * gap;
}
