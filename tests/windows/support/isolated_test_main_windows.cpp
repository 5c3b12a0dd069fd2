// The private world of a test process on Windows: a fresh folder under the
// system's temporary folder holding the profile, APPDATA and the temporary
// folder (TMP and TEMP, which GetTempPath reads), so no test touches the
// real user's settings or conversion cache.

#include "support/isolated_test_main.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <cstdlib>

namespace testenv {
namespace {
QString g_root;

void setEnv(const char *name, const QString &value) { qputenv(name, QDir::toNativeSeparators(value).toUtf8()); }
} // namespace

QString isolateEnvironment()
{
  const QDir temp(QDir::tempPath());
  for (int attempt = 0; attempt < 16 && g_root.isEmpty(); ++attempt) {
    const QString name = QStringLiteral("qz-test-") + QString::number(QRandomGenerator::system()->generate64(), 36);
    if (temp.mkdir(name))
      g_root = temp.filePath(name);
  }
  if (g_root.isEmpty())
    std::abort();
  const QStringList folders = {"home", "appdata", "localappdata", "tmp"};
  for (const QString &f : folders)
    QDir().mkpath(g_root + "/" + f);
  setEnv("USERPROFILE", g_root + "/home");
  setEnv("HOME", g_root + "/home");
  setEnv("APPDATA", g_root + "/appdata");
  setEnv("LOCALAPPDATA", g_root + "/localappdata");
  setEnv("TMP", g_root + "/tmp");
  setEnv("TEMP", g_root + "/tmp");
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
