/*
 * Runs one delayed version check and, if there is something newer, waits for the answer to a
 * prompt. The first show event passes the gates and starts the timer; the timer calls check(),
 * which awaits the latest version, the own version and then ask(). The element may be destroyed
 * during these waits, so check() is static and holds it only through a QPointer.
 */
#include "ui/quelt_apps/quelt_update_check.h"

#include "core/async.h"
#include "services/update/installer_command.h"
#include "ui/quelt_apps/suite_names.h"
#include "ui/quelt_apps/update_prompt.h"

#include <QPromise>
#include <QVBoxLayout>

UpdateCheckEnvironment UpdateCheckEnvironment::fromBuild()
{
  // The other members keep the struct's defaults. displayName has to be set, since ask() calls it
  // untested, while an empty openInstaller is skipped.
  UpdateCheckEnvironment environment;
  environment.openInstaller = openInstallerLink;
  environment.displayName = suiteAppName;
  return environment;
}

QueltUpdateCheck::QueltUpdateCheck(QString appId, std::function<bool()> isEnglish, QWidget *child,
                                   UpdateCheckEnvironment environment, QWidget *parent)
    : QWidget(parent), m_appId(std::move(appId)), m_isEnglish(std::move(isEnglish)), m_child(child),
      m_environment(std::move(environment))
{
  setObjectName(QStringLiteral("update-check"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);

  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
  connect(&m_timer, &QTimer::timeout, this, [this] { check(this); });
}

void QueltUpdateCheck::showEvent(QShowEvent *event)
{
  QWidget::showEvent(event);
  if (m_shownOnce)
    return;
  // Set before the gates, so a first show that they refuse is not retried by later ones.
  m_shownOnce = true;
  if (updateCheckClaimed())
    return; // one check per process, whichever element started it
  if (m_environment.settings.serverAddress.isEmpty() || !m_environment.allowed())
    return; // no request at all; the flag stays clear
  // Claimed before the delay begins, so that another element shown in the meantime does not
  // schedule a second check.
  claimUpdateCheck();
  m_timer.start(m_environment.settings.delayAfterShown);
}

QFuture<void> QueltUpdateCheck::check(QPointer<QueltUpdateCheck> self)
{
  try {
    // Copied before the first wait, because `self` may be null after it.
    const UpdateCheckEnvironment environment = self->m_environment;
    const QString appId = self->m_appId;
    const std::optional<QString> latest = co_await fetchLatestVersion(environment.settings, appId);
    std::optional<QString> own;
    if (latest)
      own = co_await environment.ownVersion();
    // `self` is tested again before it is dereferenced, and an element that is hidden by now gets
    // no prompt.
    const bool offer = latest && own && isNewer(*latest, *own) && self && self->isVisible();
    if (offer)
      co_await self->ask(*latest, *own);
  } catch (...) {
    // Every failure of the check is silent.
  }
  if (self)
    Q_EMIT self->checkEnded();
}

QFuture<void> QueltUpdateCheck::ask(const QString &latest, const QString &own)
{
  const bool english = m_isEnglish();
  const std::optional<QString> name = m_environment.displayName(m_appId, english);
  if (!name)
    return readyFuture();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto *prompt = new UpdatePrompt(updatePromptTexts(english, *name, latest, own), window());
  const QUrl installer = installerUrl(m_environment.settings.serverAddress, m_appId);
  // The handler captures copies instead of `this`: the prompt is a child of the window and may
  // outlive this element.
  connect(prompt, &UpdatePrompt::closed, prompt,
          [promise, installer, open = m_environment.openInstaller](bool download) {
            if (download && open)
              open(installer);
            promise->finish();
          });
  // A prompt that goes away with its window still ends the check.
  connect(prompt, &QObject::destroyed, [promise] {
    // After a choice the promise is already finished when the prompt is destroyed, so it must not
    // be finished twice.
    if (!promise->future().isFinished())
      promise->finish();
  });
  return promise->future();
}
