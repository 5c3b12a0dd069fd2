#include "ui/quelt_apps/suite_names.h"

std::optional<QString> suiteAppName(const QString &appId, bool english)
{
  Q_UNUSED(english); // the program has one name in both languages
  if (appId == u"zalb")
    return QStringLiteral("QUELT ZALB");
  return std::nullopt;
}
