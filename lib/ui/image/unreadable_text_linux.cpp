/*
 * Turns the reason a picture failed into one French or English sentence, each case handing its
 * pair of texts to a small helper that lets the settings choose between them.
 */
#include "ui/image/unreadable_text.h"

#include "settings/settings.h"

QString unreadableImageText(const Settings &settings, UnreadableReason reason)
{
  // The accented literals are plain char strings, so they are decoded explicitly as UTF-8.
  const auto says = [&settings](const char *french, const char *english) {
    return frEn(settings, QString::fromUtf8(french), QString::fromUtf8(english));
  };
  switch (reason) {
  // Leaves the switch for the general sentence at the end. With no default label, compilers that
  // check enum switches can point out a newly added reason that has no case.
  case UnreadableReason::Unknown: break;
  case UnreadableReason::FileMissing:
    return says("Image illisible (fichier introuvable)", "Unreadable image (file missing)");
  case UnreadableReason::NotAFile:
    return says("Image illisible (ce n'est pas un fichier)", "Unreadable image (not a file)");
  case UnreadableReason::CannotRead:
    return says("Image illisible (lecture du fichier refusée)", "Unreadable image (the file cannot be read)");
  case UnreadableReason::CannotDecode:
    return says("Image illisible (fichier endommagé ou format inconnu)",
                "Unreadable image (damaged file or unknown format)");
  case UnreadableReason::CannotConvert:
    return says("Image illisible (conversion impossible)", "Unreadable image (cannot be converted)");
  case UnreadableReason::ConversionInterrupted:
    return says("Image illisible (conversion interrompue, nouvel essai au prochain affichage)",
                "Unreadable image (conversion interrupted, tried again next time)");
  case UnreadableReason::DiskFull: return says("Image illisible (disque plein)", "Unreadable image (disk full)");
  case UnreadableReason::CacheUnavailable:
    return says("Image illisible (dossier de conversion inaccessible)",
                "Unreadable image (conversion folder unavailable)");
  }
  // Also answers for a value outside the named reasons.
  return says("Image illisible", "Unreadable image");
}
