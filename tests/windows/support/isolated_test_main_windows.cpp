// The private world of a test process on Windows: the profile, APPDATA,
// LOCALAPPDATA and the temporary folder (TMP and TEMP, which GetTempPath
// reads), inside a fresh folder under the system's temporary folder.
#include "support/isolated_test_main_platform.h"

#include <QDir>
#include <QRandomGenerator>

namespace testenv {

QString makePrivateRoot()
{
  // QDir::mkdir fails when the name exists, so a made folder is ours alone.
  const QDir temp(QDir::tempPath());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString name = QStringLiteral("qz-test-") + QString::number(QRandomGenerator::system()->generate64(), 36);
    if (temp.mkdir(name))
      return temp.filePath(name);
  }
  return {};
}

QStringList privateFolderNames() { return {"home", "appdata", "localappdata", "tmp"}; }

void pointEnvironmentAt(const QString &root)
{
  const auto setEnv = [&](const char *name, const char *folder) {
    qputenv(name, QDir::toNativeSeparators(root + "/" + QLatin1String(folder)).toUtf8());
  };
  setEnv("USERPROFILE", "home");
  setEnv("HOME", "home");
  setEnv("APPDATA", "appdata");
  setEnv("LOCALAPPDATA", "localappdata");
  setEnv("TMP", "tmp");
  setEnv("TEMP", "tmp");
}

} // namespace testenv
