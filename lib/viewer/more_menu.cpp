/*
 * Builds the menu as a plain list on each call, so labels and enabled flags reflect the arguments
 * of that moment and do not update later.
 */
#include "viewer/more_menu.h"

#include "settings/settings.h"
#include "viewer/platform_words.h"

QList<MoreMenuEntry> moreMenuEntries(bool hasImage, bool byDate, qint64 speedSeconds, const Settings &settings)
{
  // Names the order a click switches to, not the one in use: sorted by date, the entry offers
  // sorting by name.
  const QString sortLabel =
      byDate ? frEn(settings, "Trier par nom", "Sort by name") : frEn(settings, "Trier par date", "Sort by date");
  const QString speedLabel =
      frEn(settings, "Vitesse du diaporama", "Slideshow speed") + " : " + QString::number(speedSeconds) + " s";
  // Each row is id, label, enabled, divider.
  return {
      {"with", frEn(settings, "Ouvrir avec…", "Open with…"), hasImage, false},
      {"explorer", showInFolderLabel(settings), hasImage, false},
      {"copy", frEn(settings, "Copier le chemin", "Copy path"), hasImage, false},
      {"wall", frEn(settings, "Définir comme fond d'écran", "Set as wallpaper"), hasImage, false},
      {"sort", sortLabel, true, false},
      {"speed", speedLabel, true, false},
      {QString(), QString(), false, true},
      {"delete", moveToTrashLabel(settings), hasImage, false},
  };
}
