#include "services/folders/path_location.h"

#include <QDir>
#include <QStringList>

namespace {
// "." and ".." resolved, separators single, no trailing one: '/' only, and
// built here because QDir::cleanPath takes '\' for a separator too when the
// program runs on Windows.
QString cleanPosixPath(const QString &path)
{
  if (path.isEmpty())
    return {};
  const bool absolute = path.startsWith(QLatin1Char('/'));
  QStringList names;
  for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (name == QLatin1String("."))
      continue;
    if (name == QLatin1String("..") && !names.isEmpty() && names.last() != QLatin1String("..")) {
      names.removeLast();
      continue;
    }
    if (name == QLatin1String("..") && absolute)
      continue; // the root's parent is the root
    names.append(name);
  }
  const QString joined = names.join(QLatin1Char('/'));
  if (absolute)
    return QLatin1Char('/') + joined;
  return joined.isEmpty() ? QStringLiteral(".") : joined;
}
} // namespace

QString pathLocationKey(const QString &path, PathRules rules)
{
  if (rules == PathRules::Posix)
    return cleanPosixPath(path);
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
