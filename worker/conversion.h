#pragma once
// One conversion request: decode the source, write its PNG to the destination.

#include "request.h"

namespace worker {

/// Decodes `request.source` (in a child process) into a temporary file beside
/// `request.destination`, then renames it into place, so the destination path
/// never shows a partly written PNG. The PNG is readable by the user alone
/// (0600). No other file is created; the temporary file is removed on every
/// failure. True when the destination holds the PNG.
bool convert(const Request &request);

} // namespace worker
