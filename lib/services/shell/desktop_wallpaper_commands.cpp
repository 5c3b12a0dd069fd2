/*
 * Turns a desktop's name into the command lines that set its wallpaper; nothing here runs them.
 * wallpaperDesktop picks the desktop from the environment's text, and wallpaperCommands builds the
 * commands for it. Xfce takes two steps: the output of xfceListCommand has to be passed to
 * xfceWallpaperCommands, because the properties to set are known only from that listing.
 */
#include "services/shell/desktop_wallpaper_commands.h"

#include <QUrl>

namespace {

// The value goes through gvariantString here, so callers pass plain text; quoting it beforehand
// would store the quotes as part of the value.
WallpaperCommand gsettingsSet(const QString &schema, const QString &key, const QString &value, bool required = true)
{
  return {{QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, gvariantString(value)}}, required};
}

/// Every byte but unreserved characters and '/' percent-encoded, so that no
/// quote or space is left in the URI.
QString fileUri(const QString &absolutePath)
{
  return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(absolutePath, "/"));
}

} // namespace

WallpaperDesktop wallpaperDesktop(const QString &xdgCurrentDesktop)
{
  const QStringList names = xdgCurrentDesktop.split(u':', Qt::SkipEmptyParts);
  // List order decides, not the order of the tests below: "X-Cinnamon:GNOME" gives Cinnamon.
  // Unknown entries are skipped, and case and surrounding spaces do not matter.
  for (const QString &raw : names) {
    const QString name = raw.trimmed().toLower();
    if (name == u"gnome" || name == u"unity" || name == u"gnome-classic" || name == u"budgie")
      return WallpaperDesktop::Gnome;
    if (name == u"x-cinnamon" || name == u"cinnamon")
      return WallpaperDesktop::Cinnamon;
    if (name == u"mate")
      return WallpaperDesktop::Mate;
    if (name == u"kde")
      return WallpaperDesktop::Plasma;
    if (name == u"xfce")
      return WallpaperDesktop::Xfce;
  }
  return WallpaperDesktop::Unknown;
}

QString gvariantString(const QString &text)
{
  QString literal = QStringLiteral("'");
  for (const QChar c : text) {
    // Only the backslash is added here; the character itself follows at the end of the loop, so
    // it's becomes 'it\'s'.
    if (c == u'\'' || c == u'\\')
      literal += u'\\';
    if (c.unicode() < 0x20) {
      literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
      continue;
    }
    literal += c;
  }
  literal += u'\'';
  return literal;
}

QList<WallpaperCommand> wallpaperCommands(WallpaperDesktop desktop, const QString &absolutePath)
{
  switch (desktop) {
  case WallpaperDesktop::Gnome: {
    const QString schema = QStringLiteral("org.gnome.desktop.background");
    const QString uri = fileUri(absolutePath);
    return {gsettingsSet(schema, QStringLiteral("picture-uri"), uri),
            gsettingsSet(schema, QStringLiteral("picture-uri-dark"), uri, false)};
  }
  case WallpaperDesktop::Cinnamon:
    return {gsettingsSet(QStringLiteral("org.cinnamon.desktop.background"), QStringLiteral("picture-uri"),
                         fileUri(absolutePath))};
  case WallpaperDesktop::Mate:
    // This key takes a plain path rather than a URI, so a quote in a file name reaches
    // gvariantString unencoded and is escaped there.
    return {gsettingsSet(QStringLiteral("org.mate.background"), QStringLiteral("picture-filename"), absolutePath)};
  case WallpaperDesktop::Plasma:
    return {{{QStringLiteral("plasma-apply-wallpaperimage"), {absolutePath}}}};
  case WallpaperDesktop::Xfce:
  case WallpaperDesktop::Unknown:
    break;
  }
  return {};
}

CommandLine xfceListCommand()
{
  return {QStringLiteral("xfconf-query"), {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-l")}};
}

QList<WallpaperCommand> xfceWallpaperCommands(const QByteArray &listing, const QString &absolutePath)
{
  QList<WallpaperCommand> commands;
  for (const QByteArray &line : listing.split('\n')) {
    const QString property = QString::fromUtf8(line.trimmed());
    // Both ends are checked, so other backdrop settings and the empty piece after the final
    // newline are dropped.
    if (property.startsWith(u"/backdrop/") && property.endsWith(u"/last-image"))
      commands.append(WallpaperCommand{{QStringLiteral("xfconf-query"),
                                        {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"),
                                         property, QStringLiteral("-s"), absolutePath}}});
  }
  return commands;
}
