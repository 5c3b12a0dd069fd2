#pragma once
// The ten accent colours, in the order the settings dialog shows them, and
// their French and English display names.

#include <QColor>
#include <QList>
#include <QString>

struct AccentEntry
{
  QString key;
  QRgb color;
  QString frenchName;
  QString englishName;
};

/// The ten accents in display order (violet first, caramel last).
const QList<AccentEntry> &accentPalette();

/// The entry for a key, or nullptr when the key is not one of the ten.
const AccentEntry *findAccent(const QString &key);

/// Display name of an accent in the current language; empty for an unknown key.
QString accentName(const QString &key);

/// Key of the default accent, also used for any unknown key.
inline const QString kDefaultAccent = QStringLiteral("orange");
