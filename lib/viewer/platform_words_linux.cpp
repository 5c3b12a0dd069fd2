// A Linux desktop has no Explorer and no Recycle Bin: the file manager shows
// the folder, and deleted files go to the Trash (freedesktop.org).

#include "viewer/platform_words.h"

#include "settings/settings.h"

QString showInFolderLabel(const Settings &settings)
{
  return frEn(settings, "Afficher dans le dossier", "Show in folder");
}

QString moveToTrashLabel(const Settings &settings)
{
  return frEn(settings, "Mettre à la corbeille (Suppr)", "Move to Trash (Del)");
}

QString trashQuestionTitle(const Settings &settings)
{
  return frEn(settings, "Mettre à la corbeille ?", "Move to Trash?");
}

QString trashConfirmLabel(const Settings &settings)
{
  return frEn(settings, "Mettre à la corbeille", "Move to Trash");
}

QString movedToTrashMessage(const Settings &settings)
{
  return frEn(settings, "Image mise à la corbeille.", "Image moved to Trash.");
}
