/*
 * Reads a whole file into memory after a chain of checks, each throwing RotateError with its
 * reason. The path is checked before opening, and the opened file again before its content is
 * read.
 */
#include "services/rotation/read_image_file.h"

#include "services/rotation/rotation_budget.h"

#include <QFile>
#include <QFileInfo>

// Only a regular file is read (no device or pipe name), and at most
// kMaxRotationFileBytes of it.
QByteArray readRegularFile(const QString &path)
{
  const QFileInfo info(path);
  if (!info.exists())
    throw RotateError(QStringLiteral("Cannot read %1: no such file").arg(path));
  if (!info.isFile())
    throw RotateError(QStringLiteral("%1 is not a regular file").arg(path));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw RotateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  // Size is compared only for random-access files, as a sequential device has no meaningful total;
  // those are refused just below.
  if (!file.isSequential() && file.size() > kMaxRotationFileBytes)
    throw RotateError(QStringLiteral("%1 is too large a file (%2 MiB) to hold a picture that can be turned")
                          .arg(path)
                          .arg(file.size() >> 20));
  if (file.isSequential())
    throw RotateError(QStringLiteral("%1 is not a regular file").arg(path));
  // The bound is passed here too, so a file that grew after the size check cannot exceed it.
  QByteArray bytes = file.read(kMaxRotationFileBytes);
  // A failed read can return short or empty data, so the error state is what tells.
  if (file.error() != QFileDevice::NoError)
    throw RotateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  return bytes;
}
