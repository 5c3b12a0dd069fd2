#include "support/isolated_test_main.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>

#include <cstdlib>
#include <unistd.h>

namespace testenv {
namespace {
QString g_root;

void setEnv(const char *name, const QString &value)
{
  qputenv(name, QFile::encodeName(value));
}
} // namespace

QString isolateEnvironment()
{
  QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/qz-test-XXXXXX";
  if (!mkdtemp(tmpl.data()))
    std::abort();
  g_root = QString::fromLocal8Bit(tmpl);
  const QStringList folders = {"home", "appdata", "config", "cache", "data", "state", "runtime", "tmp"};
  for (const QString &f : folders)
    QDir().mkpath(g_root + "/" + f);
  QFile::setPermissions(g_root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setEnv("HOME", g_root + "/home");
  setEnv("APPDATA", g_root + "/appdata");
  setEnv("XDG_CONFIG_HOME", g_root + "/config");
  setEnv("XDG_CACHE_HOME", g_root + "/cache");
  setEnv("XDG_DATA_HOME", g_root + "/data");
  setEnv("XDG_STATE_HOME", g_root + "/state");
  setEnv("XDG_RUNTIME_DIR", g_root + "/runtime");
  setEnv("TMPDIR", g_root + "/tmp");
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
