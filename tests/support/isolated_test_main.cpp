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
QString g_root;
} // namespace

QString isolateEnvironment()
{
  g_root = makePrivateRoot();
  if (g_root.isEmpty())
    std::abort();
  for (const QString &folder : privateFolderNames())
    QDir().mkpath(g_root + "/" + folder);
  pointEnvironmentAt(g_root);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  return g_root;
}

void removeEnvironment(const QString &rootFolder)
{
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
  return file.write(bytes) == bytes.size();
}

bool writeImage(const QString &path, int width, int height, QColor color)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return image.save(path);
}

} // namespace testenv
