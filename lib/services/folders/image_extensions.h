#pragma once
// Which files the program treats as images: decided by the extension alone.

#include <QString>
#include <QStringList>

/// The 26 image extensions, lower case, without the dot. The first seven are
/// decoded by Qt directly; the other nineteen are shown through a converted PNG.
const QStringList &imageExtensions();

/// Number of leading entries of imageExtensions() that Qt decodes itself.
constexpr int kNativeExtensionCount = 7;

/// The extension of a path's last component, lower-cased, or an empty string
/// when it has none ("photo", "notes.", ".png"). Both '\' and '/' separate
/// components; trailing separators are ignored.
QString pathExtension(const QString &path);

/// True when the path's extension is one of imageExtensions(). The file is
/// not opened: a folder named "Holiday.jpg" passes.
bool isImagePath(const QString &path);
