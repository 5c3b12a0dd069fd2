/*
 * Sorts paths by extension into those needing conversion and those for the HEIF decoder. Each list
 * is built on first use and then shared by reference.
 */
#include "services/conversion/conversion_list.h"

#include "services/folders/image_extensions.h"

const QStringList &conversionExtensions()
{
  // Dropping the first entries works only while the native extensions lead imageExtensions().
  static const QStringList list = imageExtensions().mid(kNativeExtensionCount);
  return list;
}

const QStringList &heifExtensions()
{
  static const QStringList list = {"heic", "heif", "avif", "hif"};
  return list;
}

bool needsConversion(const QString &path)
{
  const QString extension = pathExtension(path);
  return !extension.isEmpty() && conversionExtensions().contains(extension);
}

bool isHeifPath(const QString &path)
{
  const QString extension = pathExtension(path);
  return !extension.isEmpty() && heifExtensions().contains(extension);
}
