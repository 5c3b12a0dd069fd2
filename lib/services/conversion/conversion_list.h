#pragma once
// Which image files are shown through a converted PNG, and which of those
// go to the HEIF decoder first. Decided by the extension alone.

#include <QString>
#include <QStringList>

/// The 19 extensions that Qt does not decode itself, lower case, without the
/// dot: exactly the image extensions that follow the seven native ones.
const QStringList &conversionExtensions();

/// The extensions tried with heif-dec before the imaging worker.
const QStringList &heifExtensions();

/// True when the path's extension is one of conversionExtensions().
/// Pure: the file is not looked at.
bool needsConversion(const QString &path);

/// True when the path's extension is one of heifExtensions().
bool isHeifPath(const QString &path);
