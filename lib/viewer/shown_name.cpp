/*
 * Rewrites a name one UTF-16 unit at a time, turning units that would hide or disturb the
 * surrounding text into backslash escapes. The isolated form wraps that escaped text in a pair of
 * direction marks.
 */
#include "viewer/shown_name.h"

namespace {

bool isDirectionControl(char16_t unit)
{
  return unit == 0x061C || unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E) ||
         (unit >= 0x2066 && unit <= 0x2069);
}

QString hex(uint value, int digits)
{
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString visibleFileName(const QString &name)
{
  QString shown;
  shown.reserve(name.size());
  for (const QChar character : name) {
    const char16_t unit = character.unicode();
    if (unit == u'\n')
      shown += QStringLiteral("\\n");
    else if (unit == u'\r')
      shown += QStringLiteral("\\r");
    else if (unit == u'\t')
      shown += QStringLiteral("\\t");
    else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F))
      shown += QStringLiteral("\\x") + hex(unit, 2);
    else if (isDirectionControl(unit) || unit == 0x2028 || unit == 0x2029)
      shown += QStringLiteral("\\u") + hex(unit, 4);
    else
      shown += character;
  }
  return shown;
}

QString isolatedFileName(const QString &name)
{
  // Wrapped after escaping: visibleFileName would escape these two marks, and a U+2069 within the
  // name can no longer close the isolate early.
  return QChar(0x2068) + visibleFileName(name) + QChar(0x2069);
}
