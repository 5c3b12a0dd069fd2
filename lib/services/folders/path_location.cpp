#include "services/folders/path_location.h"

#include <QDir>

QString pathLocationKey(const QString &path, PathRules rules)
{
  if (rules == PathRules::Posix)
    return QDir::cleanPath(path);
  // cleanPath only treats '\' as a separator on Windows builds: make the
  // rule the same on every platform by turning it into '/' first.
  QString unified = path;
  unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QDir::cleanPath(unified).toCaseFolded();
}

bool samePathLocation(const QString &a, const QString &b, PathRules rules)
{
  return pathLocationKey(a, rules) == pathLocationKey(b, rules);
}
