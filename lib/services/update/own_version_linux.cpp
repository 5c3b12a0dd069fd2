// A Linux copy has no version resource: its version is the one the build
// compiled in (the project's version).

#include "services/update/build_settings.h"
#include "services/update/update_check.h"

#include "core/async.h"

QFuture<std::optional<QString>> ownVersion()
{
  return readyFuture<std::optional<QString>>(QStringLiteral(QZ_PRODUCT_VERSION));
}

// Linux copies are never Store installations, and the check does not run here.
bool isStoreInstall() { return false; }

bool platformUsesUpdateCheck() { return false; }
