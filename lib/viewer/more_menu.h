#pragma once
// Entries of the viewer's "More" menu, computed when the menu opens, in the
// language of the given settings.

#include <QList>
#include <QString>

class Settings;

struct MoreMenuEntry
{
  QString id;    ///< empty for the divider
  QString label; ///< empty for the divider
  bool enabled = false;
  bool divider = false;
};

/// The entries in menu order: with, explorer, copy, wall, sort, speed, a
/// divider, delete. The image entries are enabled only with a current image.
QList<MoreMenuEntry> moreMenuEntries(bool hasImage, bool byDate, qint64 speedSeconds, const Settings &settings);
