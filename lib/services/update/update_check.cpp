// Concurrency: everything here runs on the interface thread. The manifest
// request lives on that thread's event loop; its timers abort it, and its
// result ends a promise that the caller awaits. No state is shared with
// other threads; the once-per-process flag is only touched on this thread.

#include "services/update/update_check.h"

#include "services/update/build_settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>

#include <array>
#include <memory>

UpdateCheckSettings UpdateCheckSettings::fromBuild()
{
  UpdateCheckSettings settings;
  settings.serverAddress = QStringLiteral(QZ_UPDATE_SERVER);
  return settings;
}

namespace {

QString withoutTrailingSlash(QString address)
{
  while (address.endsWith(u'/'))
    address.chop(1);
  return address;
}

/// One piece of a version: a plain decimal integer (an optional sign, then
/// digits only), else 0.
qint64 versionPiece(const QString &piece)
{
  qsizetype start = (piece.startsWith(u'+') || piece.startsWith(u'-')) ? 1 : 0;
  if (start == piece.size())
    return 0;
  for (qsizetype i = start; i < piece.size(); ++i)
    if (piece[i] < u'0' || piece[i] > u'9')
      return 0;
  bool ok = false;
  const qint64 value = piece.toLongLong(&ok, 10);
  return ok ? value : 0; // too large to read: not an integer we can use
}

std::array<qint64, 4> firstFourPieces(const QString &version)
{
  std::array<qint64, 4> pieces{0, 0, 0, 0};
  const QStringList parts = version.split(u'.');
  for (qsizetype i = 0; i < parts.size() && i < 4; ++i)
    pieces[size_t(i)] = versionPiece(parts[i]);
  return pieces;
}

bool updateCheckFlag = false;

} // namespace

QUrl manifestUrl(const QString &serverAddress)
{
  return QUrl(withoutTrailingSlash(serverAddress) + QStringLiteral("/telechargements/quelt-versions.json"));
}

QUrl installerUrl(const QString &serverAddress, const QString &appId)
{
  return QUrl(withoutTrailingSlash(serverAddress) + QStringLiteral("/telechargements/QUELT-") +
              appId.toUpper() + QStringLiteral("-Installation.exe"));
}

bool isNewer(const QString &latest, const QString &own)
{
  const auto a = firstFourPieces(latest);
  const auto b = firstFourPieces(own);
  for (size_t i = 0; i < 4; ++i)
    if (a[i] != b[i])
      return a[i] > b[i];
  return false;
}

std::optional<QString> latestVersionFromManifest(const QByteArray &body, const QString &appId)
{
  // Strict UTF-8: a malformed byte fails the manifest instead of becoming U+FFFD.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(body);
  if (decoder.hasError())
    return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return std::nullopt;
  const QJsonValue member = document.object().value(appId);
  if (!member.isString())
    return std::nullopt; // absent or null: no news; any other kind: not a manifest we read
  return member.toString();
}

QFuture<std::optional<QString>> fetchLatestVersion(const UpdateCheckSettings &settings, const QString &appId)
{
  auto promise = std::make_shared<QPromise<std::optional<QString>>>();
  promise->start();
  QFuture<std::optional<QString>> future = promise->future();
  const QUrl url = manifestUrl(settings.serverAddress);
  if (settings.serverAddress.isEmpty() || !url.isValid()) {
    promise->addResult(std::nullopt);
    promise->finish();
    return future;
  }

  auto *client = new QNetworkAccessManager;
  QNetworkRequest request(url);
  // A redirect is not followed: the manifest has one fixed address, and
  // another host must never decide what the prompt says.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply *reply = client->get(request);

  // One timer: first the connection time, then (once the request is sent)
  // the time for the response to begin; stopped when it begins, since
  // reading the body has no time limit.
  auto *deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  deadline->start(settings.connectTimeout);
  QObject::connect(reply, &QNetworkReply::requestSent, deadline,
                   [deadline, timeout = settings.responseTimeout] { deadline->start(timeout); });
  const qint64 maxBytes = settings.maxManifestBytes;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, deadline, maxBytes] {
    deadline->stop();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes)
      reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply, maxBytes](qint64 received, qint64) {
                     if (received > maxBytes)
                       reply->abort();
                   });
  QObject::connect(reply, &QNetworkReply::finished, client, [promise, reply, client, appId, maxBytes] {
    std::optional<QString> latest;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
      // A body that arrived whole before the progress check saw it is still refused.
      const QByteArray body = reply->read(maxBytes + 1);
      if (body.size() <= maxBytes)
        latest = latestVersionFromManifest(body, appId);
    }
    reply->deleteLater();
    client->deleteLater(); // closes the connection
    promise->addResult(latest);
    promise->finish();
  });
  return future;
}

bool claimUpdateCheck()
{
  if (updateCheckFlag)
    return false;
  updateCheckFlag = true;
  return true;
}

bool updateCheckClaimed() { return updateCheckFlag; }

void resetUpdateCheckClaimForTests() { updateCheckFlag = false; }
