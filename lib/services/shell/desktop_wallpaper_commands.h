#pragma once
// How the Linux desktops set their wallpaper: the command lines, as plain
// functions (compiled everywhere, checked by tests without a desktop).

#include "services/shell/windows_command_lines.h"

#include <QByteArray>
#include <QList>
#include <QString>

enum class WallpaperDesktop { Unknown, Gnome, Cinnamon, Mate, Plasma, Xfce };

/// The first desktop of XDG_CURRENT_DESKTOP (a colon-separated list, such as
/// "ubuntu:GNOME") whose wallpaper setting the program knows.
WallpaperDesktop wallpaperDesktop(const QString &xdgCurrentDesktop);

/// A text as a GVariant string literal, the value syntax of `gsettings set`.
QString gvariantString(const QString &text);

/// One command of a wallpaper change. The change worked when every required
/// command ended with exit code 0; an optional one may fail (GNOME before 42
/// has no dark-style wallpaper key, and says so with a failure).
struct WallpaperCommand
{
  CommandLine line;
  bool required = true;

  bool operator==(const WallpaperCommand &) const = default;
};

/// The commands that make the absolute path the wallpaper of a desktop, run
/// one after the other. Empty for Xfce (see xfceWallpaperCommands) and for
/// unknown desktops.
QList<WallpaperCommand> wallpaperCommands(WallpaperDesktop desktop, const QString &absolutePath);

/// Xfce keeps one wallpaper per monitor and workspace: this lists the
/// properties, and xfceWallpaperCommands sets each "last-image" of the listing
/// (none when the listing holds no backdrop).
CommandLine xfceListCommand();
QList<WallpaperCommand> xfceWallpaperCommands(const QByteArray &listing, const QString &absolutePath);
