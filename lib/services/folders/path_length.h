#pragma once
// Paths the system refuses by their length alone. Such a path may name a real
// file (reached step by step from inside its folders), but the program cannot
// open it: it is told apart from a path that names nothing, so the person
// hears why nothing opened.

#include <QString>

/// True when the system refuses `path` because it (or one of its names) is
/// too long. Reads the disk on Linux (one stat).
bool pathTooLongToOpen(const QString &path);
