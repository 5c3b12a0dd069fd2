/*
 * Delegates to the rundll32 command and ignores whether it started.
 */
#include "services/suite/store_page.h"

void openStorePage(const QString &productId) { startStoreCommand(productId); }
