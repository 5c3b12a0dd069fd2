#pragma once
// Reading the file a rotation turns: only a regular file, never more than
// kMaxRotationFileBytes (rotation_budget.h), never blocking on what is not
// a file (platform/regular_file.h). Runs on the rotation's worker thread.

#include "platform/regular_file.h"

#include <QByteArray>
#include <QString>

/// The bytes a rotation turns, and which file version they came from.
struct ImageFileRead
{
  QByteArray bytes;
  FileIdentity identity;
};

/// The whole content of the regular file at `path` (links followed).
/// Throws RotateError for anything else (a FIFO, a device, a folder), for a
/// file larger than the bound, and on a read error.
ImageFileRead readImageFile(const QString &path);
