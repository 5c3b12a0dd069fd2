/*
 * Holds the suite as one constant list and answers two questions about it: which entry has a given
 * id, and what a card should offer for an entry. The list is built once and shared by reference,
 * so lookups hand out pointers into it instead of copies. The choice of action reads only the
 * entry and the id passed in, not the list.
 */
#include "services/suite/suite_catalogue.h"

const QList<QueltApp> &suiteCatalogue()
{
  // Built on the first call and kept until the program exits, which keeps pointers from
  // findSuiteApp valid. The strings fill QueltApp by position (id, French name, English name,
  // product id, French blurb, English blurb), so two swapped strings would still compile.
  static const QList<QueltApp> apps{
      {QStringLiteral("kapt"), QStringLiteral("QUELT KAPT"), QStringLiteral("QUELT KAPT"),
       QStringLiteral("9NQ4KD7R2XWB"),
       QStringLiteral("Capturez une zone, une fenêtre ou tout l'écran, annotez et partagez en un clic."),
       QStringLiteral("Capture a region, a window or the whole screen, annotate and share in one click.")},
      {QStringLiteral("pakk"), QStringLiteral("QUELT PAKK"), QStringLiteral("QUELT PAKK"),
       QStringLiteral("9P7HZ2MV5LQC"),
       QStringLiteral("Ouvrez et créez des archives ZIP, 7z et TAR sans quitter l'Explorateur."),
       QStringLiteral("Open and create ZIP, 7z and TAR archives without leaving Explorer.")},
      {QStringLiteral("trax"), QStringLiteral("QUELT TRAX"), QStringLiteral("QUELT TRAX"),
       QStringLiteral("9NX8B3TJ6RFD"),
       QStringLiteral("Convertissez votre musique et vos enregistrements entre MP3, FLAC, AAC et WAV."),
       QStringLiteral("Convert your music and recordings between MP3, FLAC, AAC and WAV.")},
      {QStringLiteral("nota"), QStringLiteral("QUELT NOTA"), QStringLiteral("QUELT NOTA"),
       QStringLiteral("9PL2WC8N4HMK"),
       QStringLiteral("Des notes rapides, rangées par étiquettes et retrouvées en tapant deux lettres."),
       QStringLiteral("Quick notes, sorted by tags and found again by typing two letters.")},
      {QStringLiteral("zalb"), QStringLiteral("QUELT ZALB"), QStringLiteral("QUELT ZALB"),
       QStringLiteral("9NZ5RB1QK7TV"),
       QStringLiteral("Une visionneuse d'images rapide pour les photos HEIC, RAW, WebP et bien d'autres."),
       QStringLiteral("A fast image viewer for HEIC, RAW, WebP photos and many more.")},
      {QStringLiteral("fonta"), QStringLiteral("QUELT FONTA"), QStringLiteral("QUELT FONTA"),
       QStringLiteral("9P3MJ6XF9DGS"),
       QStringLiteral("Parcourez, comparez et installez vos polices avec un aperçu de votre texte."),
       QStringLiteral("Browse, compare and install your fonts with a preview of your own text.")},
      {QStringLiteral("synk"), QStringLiteral("QUELT SYNK"), QStringLiteral("QUELT SYNK"),
       QStringLiteral("9NC6TH2P8WLZ"),
       QStringLiteral("Gardez deux dossiers identiques, sur un disque externe ou sur le réseau."),
       QStringLiteral("Keep two folders identical, on an external drive or over the network.")},
      {QStringLiteral("pdex"), QStringLiteral("QUELT PDEX"), QStringLiteral("QUELT PDEX"),
       QStringLiteral("9PF1VN7K3QJR"),
       QStringLiteral("Fusionnez, découpez et signez vos PDF, sans envoyer un seul fichier en ligne."),
       QStringLiteral("Merge, split and sign your PDFs without sending a single file online.")},
  };
  return apps;
}

const QueltApp *findSuiteApp(const QString &id)
{
  // Bound by reference: the address returned must be that of the list's element, not of a loop
  // copy. The id comparison is exact, case included.
  for (const QueltApp &app : suiteCatalogue())
    if (app.id == id)
      return &app;
  return nullptr;
}

SuiteAction suiteActionFor(const QueltApp &app, const QString &ownAppId)
{
  // Tested before the product id, since the running program may have one too: with ownAppId
  // "zalb", the "zalb" entry gives Installed although its product id is set, and "kapt" gives
  // Download.
  if (app.id == ownAppId)
    return SuiteAction::Installed;
  if (!app.productId.isEmpty())
    return SuiteAction::Download;
  // Reached only by an entry with an empty product id; all the entries listed above have one.
  return SuiteAction::ComingSoon;
}
