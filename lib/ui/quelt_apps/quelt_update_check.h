#pragma once
// The element around the home screen that, once per process, asks the
// maker's server whether a newer version exists and offers its installer.
// Concurrency: the check is a coroutine on the interface thread; it yields
// while the request, the version read and the prompt are pending, so the
// wrapped screen stays usable. Every failure ends it without a sign.

#include "services/update/update_check.h"

#include <QFuture>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

/// What the element relies on; the program uses the defaults, tests replace
/// the server address, the gate and the opener.
struct UpdateCheckEnvironment
{
  UpdateCheckSettings settings = UpdateCheckSettings::fromBuild();
  /// False where no check may run: a Store installation, or a platform whose
  /// copies are updated otherwise.
  std::function<bool()> allowed = [] { return platformUsesUpdateCheck() && !isStoreInstall(); };
  std::function<QFuture<std::optional<QString>>()> ownVersion = ::ownVersion;
  std::function<void(const QUrl &)> openInstaller;
  /// The program's display name in the suite, or none when the suite has no such program.
  std::function<std::optional<QString>(const QString &appId, bool english)> displayName;

  static UpdateCheckEnvironment fromBuild();
};

class QueltUpdateCheck : public QWidget
{
  Q_OBJECT
public:
  /// Wraps `child` (its only content). `isEnglish` is asked once per prompt.
  QueltUpdateCheck(QString appId, std::function<bool()> isEnglish, QWidget *child,
                   UpdateCheckEnvironment environment = UpdateCheckEnvironment::fromBuild(),
                   QWidget *parent = nullptr);

  QWidget *child() const { return m_child; }

  /// Whether this element scheduled the process's check.
  bool checkScheduled() const { return m_timer.isActive(); }

Q_SIGNALS:
  /// The check has ended (prompted or not). For tests.
  void checkEnded();

protected:
  void showEvent(QShowEvent *event) override;

private:
  static QFuture<void> check(QPointer<QueltUpdateCheck> self);
  /// Shows the prompt and finishes when it has closed.
  QFuture<void> ask(const QString &latest, const QString &own);

  QString m_appId;
  std::function<bool()> m_isEnglish;
  QWidget *m_child;
  UpdateCheckEnvironment m_environment;
  QTimer m_timer;
  bool m_shownOnce = false;
};
