/*
 * Builds the addresses of a product page and launches the Store one: startStoreCommand runs what
 * storeCommand assembles around storeProductLink, while storeWebPage only returns a URL and starts
 * nothing.
 */
#include "services/suite/store_page.h"

#include <QProcess>

QString storeProductLink(const QString &productId)
{
  return QStringLiteral("ms-windows-store://pdp/?productid=") + productId;
}

QUrl storeWebPage(const QString &productId)
{
  // Only the id's own characters reach the path; anything else is encoded.
  return QUrl(QStringLiteral("https://apps.microsoft.com/detail/") +
              QString::fromLatin1(QUrl::toPercentEncoding(productId)));
}

StoreCommand storeCommand(const QString &productId)
{
  // The link is an argument of its own, not joined to the handler name.
  return {QStringLiteral("rundll32"),
          {QStringLiteral("url.dll,FileProtocolHandler"), storeProductLink(productId)}};
}

bool startStoreCommand(const QString &productId)
{
  const StoreCommand command = storeCommand(productId);
  return QProcess::startDetached(command.program, command.arguments);
}
