/*
 * Decides from the text of a path alone whether it names an image. The path is cut down to its
 * last component, the text after that component's last dot is lower-cased, and the result is
 * looked up in one fixed list.
 */
#include "services/folders/image_extensions.h"

const QStringList &imageExtensions()
{
  // Built on the first call and shared afterwards, so the returned reference stays valid between
  // calls.
  static const QStringList list = {
      "png", "jpg", "jpeg", "webp", "bmp", "gif", "ico",                            // native
      "heic", "heif", "hif", "avif", "tif", "tiff", "jfif", "jxr", "wdp", "dng", "cr2", // converted
      "cr3", "nef", "arw", "orf", "rw2", "raf", "srw", "pef"};
  return list;
}

QString pathExtension(const QString &path)
{
  qsizetype end = path.size();
  while (end > 0 && (path[end - 1] == u'/' || path[end - 1] == u'\\'))
    --end;
  qsizetype start = end;
  while (start > 0 && path[start - 1] != u'/' && path[start - 1] != u'\\')
    --start;
  const QStringView component = QStringView(path).mid(start, end - start);
  // For "a.b/photo.JPG/" the component is "photo.JPG" and the dot is at 5, giving "jpg"; the dot
  // in the folder name is never seen.
  const qsizetype dot = component.lastIndexOf(u'.');
  if (dot <= 0) // no dot, or a name that is only an extension (".png")
    return {};
  return component.mid(dot + 1).toString().toLower();
}

bool isImagePath(const QString &path)
{
  const QString extension = pathExtension(path);
  return !extension.isEmpty() && imageExtensions().contains(extension);
}
