#pragma once
// The update check's decisions and its one network request. Concurrency:
// fetchLatestVersion runs its request on the calling (interface) thread's
// event loop and never blocks; everything else is plain functions.

#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

/// Where the check asks and how long it waits. The program takes
/// UpdateCheckSettings::fromBuild(); tests point it at a local server.
struct UpdateCheckSettings
{
  /// The maker's download server, such as "https://example.org"; empty means
  /// no check at all.
  QString serverAddress;
  std::chrono::milliseconds connectTimeout{8000};
  std::chrono::milliseconds responseTimeout{8000}; ///< from the request sent to the response's start
  std::chrono::milliseconds delayAfterShown{3000};
  /// A manifest is a few hundred bytes; anything larger than this is refused
  /// (and its reading stopped) rather than held in memory.
  qint64 maxManifestBytes = 64 * 1024;

  /// The settings this build was configured with (the address is a CMake setting).
  static UpdateCheckSettings fromBuild();
};

/// The manifest's address: the server, then "/telechargements/quelt-versions.json".
QUrl manifestUrl(const QString &serverAddress);

/// The installer's address: the server, "/telechargements/QUELT-", the app id
/// upper-cased, "-Installation.exe".
QUrl installerUrl(const QString &serverAddress, const QString &appId);

/// True when `latest` is strictly newer than `own`: dot-separated decimal
/// numbers, a piece that is not a plain integer counts as 0, missing pieces
/// are 0, and only the first four positions are compared.
bool isNewer(const QString &latest, const QString &own);

/// The latest version named by the manifest body for `appId`: none unless
/// the body is strict UTF-8, a JSON object, and its member is a string.
std::optional<QString> latestVersionFromManifest(const QByteArray &body, const QString &appId);

/// Requests the manifest and gives the member for `appId`, or none on any
/// failure (no answer in time, a status other than 200, a redirect, a body
/// too large or not a manifest). Never throws, never reports.
QFuture<std::optional<QString>> fetchLatestVersion(const UpdateCheckSettings &settings, const QString &appId);

/// The running program's own version: on Windows the "ProductVersion" of the
/// executable's version resource before any "+", trimmed; on Linux the
/// version the build compiled in. None when it cannot be read or is blank.
QFuture<std::optional<QString>> ownVersion();

/// True when the program runs from a Microsoft Store installation (its
/// resolved path holds a folder named WindowsApps, in any letter case).
bool isStoreInstall();

/// Whether this platform's copies update themselves through the check: only
/// Windows copies; a Linux copy is updated by the system's package manager
/// (and the installer is a Windows program).
bool platformUsesUpdateCheck();

/// The once-per-process flag: true the first time it is called in the
/// process, false ever after. Only touched on the interface thread.
bool claimUpdateCheck();

/// Whether claimUpdateCheck() has been called in this process.
bool updateCheckClaimed();

/// Lets the next claimUpdateCheck() succeed again. Tests only: the program
/// never calls it.
void resetUpdateCheckClaimForTests();
