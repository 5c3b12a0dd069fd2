#pragma once
// The machine's installed memory, for budgets that scale with it.

#include <QtGlobal>

/// Bytes of physical memory, or 0 when the system does not say.
qint64 physicalMemoryBytes();
