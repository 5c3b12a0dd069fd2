#pragma once
// Opening a suite program's page in the Microsoft Store. Fire and forget:
// nothing waits for the outcome and a failure to start is silent.

#include <QString>
#include <QStringList>
#include <QUrl>

/// The Store's own link to a product's details page; the id goes in verbatim.
QString storeProductLink(const QString &productId);

/// The Store's web page for a product (used where the Store app does not exist).
QUrl storeWebPage(const QString &productId);

/// The Windows command that opens the Store link: rundll32, by bare name,
/// with "url.dll,FileProtocolHandler" and the link.
struct StoreCommand
{
  QString program;
  QStringList arguments;
};
StoreCommand storeCommand(const QString &productId);

/// Starts storeCommand detached; false when it could not be started.
bool startStoreCommand(const QString &productId);

/// Opens the product page: the Store app on Windows, the Store's web page
/// in the browser elsewhere.
void openStorePage(const QString &productId);
