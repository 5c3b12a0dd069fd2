// Commands on the current image and on the viewing mode: zoom, rotation and
// its writing back, slideshow, full screen, deletion and the More menu.
// Confirmations and failures are told with toast(), in the language of the
// moment they are shown.

#include "viewer/viewer_page_state.h"

#include "core/async.h"
#include "platform/window_control.h"
#include "services/decode/image_loader.h"
#include "services/shell/shell_operations.h"
#include "settings/settings.h"
#include "viewer/confirmer.h"
#include "viewer/platform_words.h"
#include "viewer/shown_name.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace {

ConfirmRequest trashQuestion(const Settings &settings, const QString &path)
{
  return {trashQuestionTitle(settings), isolatedFileName(QFileInfo(path).fileName()),
          frEn(settings, "Annuler", "Cancel"), trashConfirmLabel(settings)};
}

} // namespace

void ViewerPageState::zoom(double factor)
{
  // QTransform maps row vectors (p' = p * T): scaling T on its left side,
  // which QTransform::scale does, scales content coordinates before the
  // existing pan and zoom, so the translation part stays as it is.
  m_transform.scale(factor, factor);
  Q_EMIT transformChanged();
}

void ViewerPageState::fit()
{
  m_transform.reset();
  Q_EMIT transformChanged();
}

void ViewerPageState::setTransform(const QTransform &transform)
{
  m_transform = transform;
  Q_EMIT transformChanged();
}

void ViewerPageState::rotateRight()
{
  ++m_turns;
  Q_EMIT changed();
}

void ViewerPageState::rotateLeft()
{
  --m_turns;
  Q_EMIT changed();
}

QFuture<void> ViewerPageState::saveRotation()
{
  const std::optional<QString> p = current();
  if (!p || m_turns % 4 == 0 || m_savingRotation)
    co_return;
  const QString path = *p;
  const qint64 turns = m_turns;
  QPointer<ViewerPageState> self(this);
  m_savingRotation = true; // the button goes until the file is written
  Q_EMIT changed();
  if (!self)
    co_return;
  bool saved = true;
  try {
    co_await m_services.shell.rotateOnDisk(path, turns);
  } catch (...) {
    saved = false;
  }
  if (!self)
    co_return;
  m_savingRotation = false;
  if (!saved) {
    // The file is as it was; the shown rotation and the button stay.
    Q_EMIT changed();
    if (self)
      Q_EMIT toast(text("Impossible d'enregistrer la rotation.", "Could not save the rotation."));
    co_return;
  }
  m_services.images.clear();
  ++m_generation;
  info();
  if (self) // info() refreshes the screen, which may have let the state go
    Q_EMIT toast(text("Rotation enregistrée.", "Rotation saved."));
}

void ViewerPageState::startSlideshow()
{
  m_slideshow = new QTimer(this);
  m_slideshow->setTimerType(Qt::PreciseTimer); // ticks keep their phase
  m_slideshow->setInterval(int(m_speed * m_secondMs));
  connect(m_slideshow, &QTimer::timeout, this, [this] { go(+1); });
  m_slideshow->start();
}

void ViewerPageState::stopSlideshow()
{
  delete m_slideshow;
  m_slideshow = nullptr;
}

int ViewerPageState::slideshowPeriodMs() const { return m_slideshow ? m_slideshow->interval() : -1; }

int ViewerPageState::slideshowRemainingMs() const { return m_slideshow ? m_slideshow->remainingTime() : -1; }

void ViewerPageState::toggleSlideshow()
{
  if (m_slideshow)
    stopSlideshow();
  else if (m_files.size() > 1)
    startSlideshow();
  Q_EMIT changed();
}

void ViewerPageState::cycleSpeed()
{
  m_speed = m_speed == 3 ? 5 : (m_speed == 5 ? 10 : 3);
  if (m_slideshow) {
    stopSlideshow(); // the next image comes one full new period later
    startSlideshow();
  }
  Q_EMIT changed();
}

QFuture<void> ViewerPageState::toggleFull()
{
  m_fullScreen = !m_fullScreen;
  QPointer<ViewerPageState> self(this);
  try {
    co_await m_services.window.setFullScreen(m_fullScreen);
  } catch (...) {
    // The flag is ours; the layout must follow it even if the window refused.
  }
  if (self)
    Q_EMIT changed();
}

void ViewerPageState::removeEntry(const QString &path)
{
  // The slideshow or a key may have moved on while the trash worked: the
  // image shown stays shown, wherever the removal shifts it to. Only when
  // the removed image is the one shown does the next one take its place.
  const std::optional<QString> shown = current();
  m_files.removeOne(path);
  if (m_listingPending)
    m_removedWhileListing.append(path); // read before the move, it may still hold it
  if (shown && *shown != path) {
    const qsizetype kept = m_files.indexOf(*shown);
    if (kept >= 0)
      m_index = kept;
  }
  if (m_index >= m_files.size())
    m_index = m_files.size() - 1;
  if (m_index < 0)
    m_index = 0;
}

QFuture<void> ViewerPageState::deleteCurrent()
{
  const std::optional<QString> p = current();
  if (!p)
    co_return;
  // The slideshow may change the current image while we wait: from here on
  // only the kept path counts.
  const QString path = *p;
  QPointer<ViewerPageState> self(this);
  const std::optional<bool> answer = co_await m_confirmer.confirm(trashQuestion(m_services.settings, path));
  if (!self || answer != true)
    co_return;

  bool gone = false;
  try {
    gone = co_await m_services.shell.sendToRecycleBin(path);
  } catch (...) {
    gone = false; // the trash could not even be reached: a failure like any other
  }
  if (!self)
    co_return;
  if (!gone) {
    Q_EMIT toast(text("Impossible de supprimer ce fichier.", "Could not delete this file."));
    co_return;
  }
  removeEntry(path);
  info();
  if (self) // info() refreshes the screen, which may have let the state go
    Q_EMIT toast(movedToTrashMessage(m_services.settings));
}

void ViewerPageState::moreMenuSelected(const QString &id)
{
  // Every change of the current image rebuilds the screen at once, so the
  // image current now is the one the menu was opened on.
  const std::optional<QString> p = current();
  if (id == QLatin1String("with") || id == QLatin1String("explorer") || id == QLatin1String("copy") ||
      id == QLatin1String("wall")) {
    if (p)
      onExistingFile(id, *p);
  } else if (id == QLatin1String("sort")) {
    m_byDate = !m_byDate;
    // Lists again in the new order and the image shown stays current; a
    // listing still being read is asked again in the new order instead.
    if (m_listingPending)
      listFolderOf(m_listingPath, m_listingShownAlready);
    else if (p)
      listFolderOf(*p, false);
    Q_EMIT changed();
  } else if (id == QLatin1String("speed")) {
    cycleSpeed();
  } else if (id == QLatin1String("delete")) {
    deleteCurrent();
  }
}

QFuture<void> ViewerPageState::onExistingFile(QString id, QString path)
{
  const QPointer<ViewerPageState> self(this);
  bool isFile = false;
  try {
    const FileFacts facts = co_await m_reader.facts(path);
    isFile = facts.isFile;
  } catch (...) {
    isFile = false;
  }
  if (!self || !isFile)
    co_return; // the entries act on the file only while it is there
  if (id == QLatin1String("with")) {
    m_services.shell.openWith(path);
  } else if (id == QLatin1String("explorer")) {
    m_services.shell.showInExplorer(path);
  } else if (id == QLatin1String("copy")) {
    QGuiApplication::clipboard()->setText(path);
  } else if (id == QLatin1String("wall")) {
    // Told when the desktop has answered; the viewer goes on meanwhile.
    whenFinished(m_services.shell.setWallpaper(path), this, [this](const QFuture<bool> &done) {
      bool changed = false;
      try {
        changed = !done.isCanceled() && done.resultCount() > 0 && done.result();
      } catch (...) {
        changed = false; // a shell that failed outright changed nothing either
      }
      Q_EMIT toast(changed ? text("Fond d'écran modifié.", "Wallpaper changed.")
                           : text("Impossible de changer le fond d'écran.", "Could not change the wallpaper."));
    });
  }
}
