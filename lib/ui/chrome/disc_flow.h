#pragma once
// Discs flowing left to right and wrapping, as the colour choosers lay
// them out: as many per line as fit the width, the same gap across and down.

#include <QList>
#include <QPoint>

/// Top-left corners of count discs of the given diameter (at least one per line).
QList<QPoint> discFlow(int count, int diameter, int gap, int width);

/// Height taken by that flow.
int discFlowHeight(int count, int diameter, int gap, int width);
