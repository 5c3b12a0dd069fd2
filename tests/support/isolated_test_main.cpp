// The parts of the test entry every platform shares; the private folders
// themselves are made by isolated_test_main_linux.cpp or
// windows/support/isolated_test_main_windows.cpp.
#include "support/isolated_test_main.h"
#include "support/isolated_test_main_platform.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdlib>

namespace testenv {
namespace {
// Empty until isolateEnvironment() has run; removeEnvironment() does not reset it.
QString g_root;
} // namespace

QString isolateEnvironment()
{
  g_root = makePrivateRoot();
  // Stopping here keeps the tests from running in the real user's folders.
  if (g_root.isEmpty())
    std::abort();
  for (const QString &folder : privateFolderNames())
    QDir().mkpath(g_root + "/" + folder);
  // The folders must exist by now: on Linux this also sets the permissions of "runtime".
  pointEnvironmentAt(g_root);
  // A platform chosen by the caller wins; otherwise no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  return g_root;
}

void removeEnvironment(const QString &rootFolder)
{
  // An empty path would make QDir mean the working directory, which would then be deleted.
  if (!rootFolder.isEmpty() && qEnvironmentVariableIsEmpty("QZ_KEEP_TEST_ROOT"))
    QDir(rootFolder).removeRecursively();
}

QString root() { return g_root; }

bool writeFile(const QString &path, const QByteArray &bytes)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  // A partial write counts as a failure too.
  return file.write(bytes) == bytes.size();
}

bool writeImage(const QString &path, int width, int height, QColor color)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return image.save(path);
}

QImage detailedImage(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  quint32 state = 12345;
  for (int y = 0; y < height; ++y) {
    auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // The fixed seed and the wrapping 32-bit arithmetic give the same picture on every run.
      state = state * 1664525u + 1013904223u;
      // The noise fills the low six bits of each channel. Red also rises with x and green with y;
      // blue is noise alone.
      line[x] = 0xFF000000u | ((state >> 8) & 0x3F3F3Fu) | (quint32(x * 255 / width) << 16) |
                (quint32(y * 255 / height) << 8);
    }
  }
  return image;
}

} // namespace testenv
