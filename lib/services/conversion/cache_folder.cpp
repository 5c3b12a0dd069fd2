#include "services/conversion/cache_folder.h"

#include <QRegularExpression>

CacheEntry classifyCacheEntry(const QString &name)
{
  if (name.startsWith(QLatin1String(kWorkerTemporaryPrefix)) ||
      name.startsWith(QLatin1String(kScratchPrefix)))
    return CacheEntry::Temporary;
  // Cache names are lower-case hexadecimal + ".png" (cache_key.h); heif-dec
  // named the images of a file holding several "<name>-1.png", "<name>-2.png"...
  static const QRegularExpression stray(QStringLiteral("^[0-9a-f]{1,16}-[^/]+\\.png$"));
  if (stray.match(name).hasMatch())
    return CacheEntry::Stray;
  return CacheEntry::Other;
}
