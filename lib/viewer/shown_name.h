#pragma once
// A file name as it appears inside the interface's own text (the information
// line, the window title, the deletion question). A name is whatever bytes
// the file system allows: a line break would split the line, a tab or a
// terminal control would show as nothing, and a direction control (U+202E
// and its kin) or a right-to-left name would reorder the text around it.

#include <QString>

/// The name with every control character shown as a visible escape: "\n",
/// "\r", "\t", other C0 and C1 controls and DEL as "\xHH", and the direction
/// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and
/// the line and paragraph separators (U+2028, U+2029) as "\uHHHH". Every
/// other character stays as it is.
QString visibleFileName(const QString &name);

/// visibleFileName between U+2068 (first strong isolate) and U+2069 (pop
/// directional isolate): the name keeps its own direction without changing
/// the order of the text before and after it.
QString isolatedFileName(const QString &name);
