#include "services/conversion/converted_png.h"

#include <QFile>

// Not flushed to the disk here: Qt has no call for it on a closed file.
bool acceptConvertedPng(const QString &from, const QString &to)
{
  if (!isCompletePng(from)) {
    QFile::remove(from);
    return false;
  }
  QFile::remove(to);
  if (!QFile::rename(from, to)) {
    QFile::remove(from);
    return false;
  }
  return true;
}
