#include "viewer/more_menu.h"

#include "settings/settings.h"

QList<MoreMenuEntry> moreMenuEntries(bool hasImage, bool byDate, qint64 speedSeconds)
{
  const QString sortLabel =
      byDate ? frEn("Trier par nom", "Sort by name") : frEn("Trier par date", "Sort by date");
  const QString speedLabel =
      frEn("Vitesse du diaporama", "Slideshow speed") + " : " + QString::number(speedSeconds) + " s";
  return {
      {"with", frEn("Ouvrir avec…", "Open with…"), hasImage, false},
      {"explorer", frEn("Afficher dans l'Explorateur", "Show in Explorer"), hasImage, false},
      {"copy", frEn("Copier le chemin", "Copy path"), hasImage, false},
      {"wall", frEn("Définir comme fond d'écran", "Set as wallpaper"), hasImage, false},
      {"sort", sortLabel, true, false},
      {"speed", speedLabel, true, false},
      {QString(), QString(), false, true},
      {"delete", frEn("Mettre à la corbeille (Suppr)", "Move to Recycle Bin (Del)"), hasImage, false},
  };
}
