/*
 * Keeps the fixed table of accents and finds entries in it by key, for their colour or their
 * French or English name.
 */
#include "settings/accent_palette.h"

#include "settings/settings.h"

const QList<AccentEntry> &accentPalette()
{
  // Built once, on the first call, and kept until the process ends, so the pointers findAccent
  // returns stay valid.
  static const QList<AccentEntry> palette = {
      {"violet", 0xFF8A3FFC, "Violet", "Purple"},
      {"blue", 0xFF2F6BFF, "Bleu", "Blue"},
      {"green", 0xFF1FA35B, "Vert", "Green"},
      {"red", 0xFFE53935, "Rouge", "Red"},
      {"pink", 0xFFE5398F, "Rose", "Pink"},
      {"teal", 0xFF00A3A3, "Turquoise", "Teal"},
      {"orange", 0xFFF57C00, "Orange", "Orange"},
      {"graphite", 0xFF7A7F8C, "Graphite", "Graphite"},
      {"emerald", 0xFF087A55, QString::fromUtf8("Émeraude"), "Emerald"},
      {"caramel", 0xFFB07B52, "Caramel", "Caramel"},
  };
  return palette;
}

const AccentEntry *findAccent(const QString &key)
{
  // The match is exact and case-sensitive: "blue" is found, "Blue" gives null.
  for (const AccentEntry &entry : accentPalette())
    if (entry.key == key)
      return &entry;
  return nullptr;
}

QString accentName(const QString &key)
{
  const AccentEntry *entry = findAccent(key);
  return entry ? frEn(entry->frenchName, entry->englishName) : QString();
}
