/*
 * Turns a failed catalogue lookup into nullopt, which makes ask() skip the prompt.
 */
#include "ui/quelt_apps/suite_names.h"

#include "services/suite/suite_catalogue.h"

std::optional<QString> suiteAppName(const QString &appId, bool english)
{
  if (const QueltApp *app = findSuiteApp(appId))
    return app->name(english);
  return std::nullopt;
}
