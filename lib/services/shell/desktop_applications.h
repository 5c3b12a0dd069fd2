#pragma once
// The applications installed on a freedesktop.org desktop (Linux) that can
// open a type of file: their .desktop entries under the data folders'
// applications/, and the user's and system's choices in mimeapps.list. Used
// for "Open with" where no desktop portal offers its own chooser. The lists
// are read on Linux only (desktop_applications_linux.cpp); the chooser slot
// exists on every platform (application_chooser.cpp).
//
// Concurrency policy: applicationsForMimeType reads every entry of the
// folders (a few hundred small files) and readIconPictures their icon
// files: call them off the interface thread.
// The chooser is set and read on the interface thread.

#include "services/shell/windows_command_lines.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct DesktopApplication
{
  QString id;   ///< desktop file id, such as "org.gnome.eog.desktop"
  QString name; ///< in the language asked for, where the entry has it
  QString exec; ///< the Exec value, its string escapes undone
  QString icon;     ///< a theme's icon name, or the full path of a picture
  QString filePath; ///< where the entry was read
  /// The picture of an icon given by its full path, read by readIconPictures
  /// (null until then, or when it is no regular file or no picture): the
  /// interface shows it without touching the disk.
  QImage iconPicture;

  bool operator==(const DesktopApplication &) const = default;
};

/// Where entries and choices are read, most important first.
struct ApplicationFolders
{
  QStringList configFolders; ///< $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
  QStringList dataFolders;   ///< $XDG_DATA_HOME, then $XDG_DATA_DIRS
  QStringList desktopNames;  ///< $XDG_CURRENT_DESKTOP, lower case, for <desktop>-mimeapps.list
  QString language;          ///< such as "fr_FR", for the localised names

  static ApplicationFolders fromEnvironment();
};

/// The applications that open a MIME type, the preferred first: the default
/// ones of mimeapps.list, then its added associations, then every other
/// entry listing the type (folders in order, ids alphabetically). Left out:
/// removed associations, hidden or not-shown entries, entries whose program
/// cannot be found, those named in excludedIds and those whose program is
/// excludedProgram (a canonical path: this program, which the person wants
/// to leave).
QList<DesktopApplication> applicationsForMimeType(const QString &mimeType, const ApplicationFolders &folders,
                                                  const QStringList &excludedIds = {},
                                                  const QString &excludedProgram = {});

/// The side of the box iconPicture fits in: the chooser's 32 px icons on a
/// screen of twice the density.
constexpr int kIconPictureSide = 64;

/// Fills iconPicture of each application whose icon is a full path to a
/// regular file holding a picture, scaled to fit kIconPictureSide. Reads
/// the disk: call it off the interface thread.
void readIconPictures(QList<DesktopApplication> &applications);

/// The Exec line of an application, run on one file: separate arguments (no
/// shell), the field codes replaced (%f %F by the path, %u %U by its file URL,
/// %i by the icon, %c by the name, %k by the entry's path, %% by %). An entry
/// without a file code gets the path as its last argument. Empty when the
/// line cannot be read (an unclosed quote, a reserved character outside
/// quotes, no program).
std::optional<CommandLine> launchCommand(const DesktopApplication &application, const QString &filePath);

/// Asks the person which application opens a file; finishes with nothing
/// when they cancel.
using ApplicationChooser = std::function<QFuture<std::optional<DesktopApplication>>(
    const QString &filePath, const QList<DesktopApplication> &candidates)>;

/// The chooser "Open with" shows where the desktop has none of its own; the
/// interface installs it once at start-up. Used on Linux only.
void setApplicationChooser(ApplicationChooser chooser);
const ApplicationChooser &applicationChooser();
