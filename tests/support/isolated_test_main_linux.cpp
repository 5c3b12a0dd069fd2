// The private world of a test process on Linux: HOME, APPDATA, the XDG
// folders and TMPDIR, all inside a fresh folder made by mkdtemp.
#include "support/isolated_test_main_platform.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace testenv {

QString makePrivateRoot()
{
  QByteArray tmpl = QFile::encodeName(QDir::tempPath()) + "/qz-test-XXXXXX";
  if (!mkdtemp(tmpl.data()))
    return {};
  return QFile::decodeName(tmpl);
}

QStringList privateFolderNames() { return {"home", "appdata", "config", "cache", "data", "state", "runtime", "tmp"}; }

void pointEnvironmentAt(const QString &root)
{
  const auto setEnv = [&](const char *name, const char *folder) {
    qputenv(name, QFile::encodeName(root + "/" + QLatin1String(folder)));
  };
  // The XDG runtime folder must be the owner's alone.
  QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setEnv("HOME", "home");
  setEnv("APPDATA", "appdata");
  setEnv("XDG_CONFIG_HOME", "config");
  setEnv("XDG_CACHE_HOME", "cache");
  setEnv("XDG_DATA_HOME", "data");
  setEnv("XDG_STATE_HOME", "state");
  setEnv("XDG_RUNTIME_DIR", "runtime");
  setEnv("TMPDIR", "tmp");
}

} // namespace testenv
