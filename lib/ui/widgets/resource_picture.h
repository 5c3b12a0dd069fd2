#pragma once
// One of the program's own pictures (a Qt resource), read with its format
// named: Qt's reader, asked to guess, loads every image format plug-in
// installed (and their libraries) the first time, before the first frame.

#include <QPixmap>
#include <QString>

/// The picture at path (":/assets/..."), of the given format ("png",
/// "jpeg"); null when it cannot be read.
QPixmap resourcePicture(const QString &path, const char *format);
