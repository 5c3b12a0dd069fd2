// A Linux copy has no version resource: its version is the one the build
// compiled in (the project's version).

#include "services/update/build_settings.h"
#include "services/update/update_check.h"

#include "core/async.h"

QFuture<std::optional<QString>> ownVersion()
{
#if QZ_HAS_UPDATE_BUILD_SETTINGS
  return readyFuture<std::optional<QString>>(QStringLiteral(QZ_PRODUCT_VERSION));
#else
  return readyFuture<std::optional<QString>>(std::nullopt);
#endif
}

// Linux copies are never Store installations, and the check does not run here.
bool isStoreInstall() { return false; }

bool platformUsesUpdateCheck() { return false; }
