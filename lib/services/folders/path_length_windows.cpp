// Windows paths may reach 32,767 UTF-16 units (with long paths enabled);
// a longer one cannot be opened at all.

#include "services/folders/path_length.h"

bool pathTooLongToOpen(const QString &path) { return path.size() > 32767; }
