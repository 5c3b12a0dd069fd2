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

/// The commands that make the absolute path the wallpaper of a desktop.
/// Empty for Xfce (see xfceWallpaperCommands) and for unknown desktops.
QList<CommandLine> wallpaperCommands(WallpaperDesktop desktop, const QString &absolutePath);

/// Xfce keeps one wallpaper per monitor and workspace: this lists the
/// properties, and xfceWallpaperCommands sets each "last-image" of the listing.
CommandLine xfceListCommand();
QList<CommandLine> xfceWallpaperCommands(const QByteArray &listing, const QString &absolutePath);
