/*
 * Reads a file through readRegularFile and turns each kind of failure it reports into a
 * RotateError with its own message, so callers handle only success or an exception.
 */
#include "services/rotation/read_image_file.h"

#include "services/rotation/rotation_budget.h"

ImageFileRead readImageFile(const QString &path)
{
  FileContent content = readRegularFile(path, kMaxRotationFileBytes);
  switch (content.failure) {
  case FileFailure::None: break;
  case FileFailure::NotRegular: throw RotateError(QStringLiteral("%1 is not a regular file").arg(path));
  case FileFailure::TooLarge:
    // Shifting by 20 turns bytes into whole MiB, rounded down.
    throw RotateError(QStringLiteral("%1 is too large a file (%2 MiB) to hold a picture that can be turned")
                          .arg(path)
                          .arg(content.identity.size >> 20));
  case FileFailure::Missing:
  case FileFailure::Unreadable: throw RotateError(QStringLiteral("Cannot read %1: %2").arg(path, content.error));
  }
  // Reached only without a failure, since the other cases throw.
  return {std::move(*content.bytes), content.identity};
}
