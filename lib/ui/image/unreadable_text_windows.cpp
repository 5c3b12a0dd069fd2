#include "ui/image/unreadable_text.h"

#include "settings/settings.h"

// A missing system codec is the usual reason a conversion fails on Windows.
QString unreadableImageText(const Settings &settings, UnreadableReason)
{
  return frEn(settings, QStringLiteral("Image illisible (installez l'extension Windows de ce format)"),
              QStringLiteral("Unreadable image (install the Windows extension for this format)"));
}
