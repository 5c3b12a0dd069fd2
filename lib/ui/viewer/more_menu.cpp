/*
 * Builds the menu as plain data in display order; entries that act on the current picture are
 * given `hasImage`, while sorting and speed stay available without one.
 */
#include "ui/viewer/more_menu.h"

#include "settings/settings.h"

QList<MoreMenuEntry> moreMenuEntries(bool hasImage, bool byDate, qint64 speedSeconds)
{
  // The label names the order a click switches to, not the current one: `byDate` true gives "Sort
  // by name".
  const QString sortLabel =
      byDate ? tr("Trier par nom", "Sort by name") : tr("Trier par date", "Sort by date");
  const QString speedLabel =
      tr("Vitesse du diaporama", "Slideshow speed") + " : " + QString::number(speedSeconds) + " s";
  return {
      {"with", tr("Ouvrir avec…", "Open with…"), hasImage, false},
      {"explorer", tr("Afficher dans l'Explorateur", "Show in Explorer"), hasImage, false},
      {"copy", tr("Copier le chemin", "Copy path"), hasImage, false},
      {"wall", tr("Définir comme fond d'écran", "Set as wallpaper"), hasImage, false},
      {"sort", sortLabel, true, false},
      {"speed", speedLabel, true, false},
      {QString(), QString(), false, true},
      {"delete", tr("Mettre à la corbeille (Suppr)", "Move to Recycle Bin (Del)"), hasImage, false},
  };
}
