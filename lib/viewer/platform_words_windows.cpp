/*
 * Gives the viewer's desktop texts their Windows wording, each as a French and English pair from
 * which the settings choose.
 */
#include "viewer/platform_words.h"

#include "settings/settings.h"

QString showInFolderLabel(const Settings &settings)
{
  return frEn(settings, "Afficher dans l'Explorateur", "Show in Explorer");
}

QString moveToTrashLabel(const Settings &settings)
{
  // The key in brackets is only label text; nothing here binds it.
  return frEn(settings, "Mettre à la corbeille (Suppr)", "Move to Recycle Bin (Del)");
}

QString trashQuestionTitle(const Settings &settings)
{
  return frEn(settings, "Mettre à la corbeille ?", "Move to Recycle Bin?");
}

// Names just the bin, as the question's title already carries the verb.
QString trashConfirmLabel(const Settings &settings) { return frEn(settings, "Corbeille", "Recycle Bin"); }

QString movedToTrashMessage(const Settings &settings)
{
  return frEn(settings, "Image mise à la corbeille.", "Image moved to Recycle Bin.");
}
