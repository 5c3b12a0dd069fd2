// Concurrency: the executable's version resource is read on a pool thread
// (it reads the file); the result is delivered through the future.
// Not compiled on the Linux build machines: Qt for Windows is not available there.

#include "services/update/update_check.h"

#include "store_install.h"
#include "version_resource.h"

#include <QtConcurrent>

#include <windows.h>

namespace {

QString fromWide(const std::wstring &text)
{
  return QString::fromWCharArray(text.data(), qsizetype(text.size()));
}

} // namespace

QFuture<std::optional<QString>> ownVersion()
{
  return QtConcurrent::run([]() -> std::optional<QString> {
    const std::optional<std::wstring> version = win32::ownProductVersion();
    if (!version)
      return std::nullopt;
    return fromWide(*version);
  });
}

bool isStoreInstall() { return win32::runsFromStoreInstall(); }

bool platformUsesUpdateCheck() { return true; }
