/*
 * Opens the https page through the desktop's handler, dropping openUrl's result.
 */
#include "services/suite/store_page.h"

#include <QDesktopServices>

void openStorePage(const QString &productId) { QDesktopServices::openUrl(storeWebPage(productId)); }
