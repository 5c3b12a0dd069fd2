#pragma once
// The area average of a picture done plainly, in doubles: what each output
// pixel of a reduced picture must be, to check the program's integer one.

#include <QImage>
#include <QSize>

namespace testenv {

/// source reduced to target (each side no larger) by averaging the area
/// each output pixel covers; the same format as source (32-bit).
QImage plainAreaAverage(const QImage &source, QSize target);

} // namespace testenv
