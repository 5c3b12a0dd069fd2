// Construction, reading, navigation and the drop target of the viewer state.
// The commands on the current image are in viewer_commands.cpp.

#include "viewer/viewer_page_state.h"

#include "core/async.h"
#include "platform/window_control.h"
#include "services/dialogs/file_dialogs.h"
#include "services/folders/folder_model.h"
#include "settings/settings.h"
#include "services/folders/image_extensions.h"
#include "services/conversion/conversion_list.h"
#include "services/folders/path_length.h"
#include "services/folders/path_location.h"
#include "viewer/shown_name.h"
#include "viewer/thumb_scroll.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <utility>

ViewerPageState::ViewerPageState(std::optional<QString> initialPath, const Services &services,
                                 Confirmer &confirmer, QObject *parent)
    : QObject(parent), m_services(services), m_confirmer(confirmer),
      m_imageSize([services](const QString &path) { return imageSize(services.converter, services.images, path); })
{
  if (initialPath)
    load(*initialPath);
  m_built = true;
}

// The slideshow timer is a child: it stops with the state.
ViewerPageState::~ViewerPageState() = default;

std::optional<QString> ViewerPageState::current() const
{
  if (m_index < 0 || m_index >= m_files.size())
    return std::nullopt;
  return m_files.at(m_index);
}

QString ViewerPageState::imageKey(const QString &path) const
{
  return path + QLatin1Char('#') + QString::number(m_generation);
}

bool ViewerPageState::canSaveRotation() const
{
  const std::optional<QString> p = current();
  return p && m_turns % 4 != 0 && !needsConversion(*p) && !m_savingRotation;
}

QList<MoreMenuEntry> ViewerPageState::moreMenu() const
{
  return moreMenuEntries(hasCurrent(), m_byDate, m_speed, m_services.settings);
}

QString ViewerPageState::text(const QString &french, const QString &english) const
{
  return frEn(m_services.settings, french, english);
}

void ViewerPageState::setImageSizeSource(ImageSizeSource source) { m_imageSize = std::move(source); }

void ViewerPageState::tell(const QString &message)
{
  if (m_built)
    Q_EMIT toast(message);
  else
    m_heldToast = message; // nobody listens yet: the screen asks once shown
}

QString ViewerPageState::takeHeldToast() { return std::exchange(m_heldToast, QString()); }

void ViewerPageState::load(const QString &path)
{
  if (pathTooLongToOpen(path)) {
    tell(text("Impossible d'ouvrir ce chemin : il est trop long.",
              "Could not open this path: it is too long."));
    return; // what is shown stays
  }
  const QFileInfo target(path);
  const bool isFolder = target.isDir();
  m_files = folderImages(isFolder ? path : target.path(), m_byDate);
  if (m_files.isEmpty() && !isFolder)
    m_files = QStringList{path}; // a file whose folder lists nothing is shown alone

  if (isFolder) {
    m_index = 0;
  } else {
    qint64 found = -1;
    for (qsizetype i = 0; i < m_files.size(); ++i) {
      if (samePathLocation(m_files.at(i), path)) {
        found = i;
        break;
      }
    }
    m_index = qBound<qint64>(0, found, m_files.size() - 1);
  }
  info();
}

QFuture<void> ViewerPageState::info()
{
  const QPointer<ViewerPageState> self(this);
  m_turns = 0;
  m_transform.reset();
  m_dims.reset();
  const std::optional<QString> p = current();
  if (!p) {
    Q_EMIT changed(); // the title keeps the last image's name
    co_return;
  }
  const QString path = *p;

  const QFileInfo file(path);
  m_bytes = file.isFile() ? file.size() : 0;
  m_modified = file.isFile() ? std::optional<QDateTime>(file.lastModified()) : std::nullopt;
  // Not waited for. The name is isolated so that its direction or controls
  // cannot reorder or split the title.
  m_services.window.setTitle(isolatedFileName(file.fileName()) + QStringLiteral(" \u2013 QUELT ZALB"));
  Q_EMIT changed();
  if (!self)
    co_return; // the screen went away while rebuilding

  std::optional<QSize> size;
  try {
    size = co_await m_imageSize(path);
  } catch (...) {
    size.reset(); // a failed measurement is an unknown size
  }
  if (!self)
    co_return;
  // Quick stepping leaves several queries in flight: only the answer for
  // the image still shown may land.
  if (current() == path) {
    m_dims = size;
    Q_EMIT changed();
  }
  Q_EMIT thumbScrollRequested(thumbScrollOffset(m_index));
}

void ViewerPageState::go(qint64 step)
{
  const qint64 count = m_files.size();
  if (count == 0)
    return;
  m_index = ((m_index + step) % count + count) % count;
  info();
}

void ViewerPageState::first()
{
  m_index = 0;
  info();
}

void ViewerPageState::last()
{
  m_index = m_files.size() - 1;
  info();
}

void ViewerPageState::jumpTo(qint64 position)
{
  m_index = position;
  info();
}

QFuture<void> ViewerPageState::open()
{
  QPointer<ViewerPageState> self(this);
  const std::optional<QString> picked = co_await m_services.dialogs.pickImage();
  if (self && picked)
    load(*picked);
}

QFuture<void> ViewerPageState::openFolder()
{
  QPointer<ViewerPageState> self(this);
  const std::optional<QString> picked = co_await m_services.dialogs.pickFolder();
  if (self && picked)
    load(*picked);
}

void ViewerPageState::dragEntered()
{
  m_dragging = true;
  Q_EMIT changed();
}

void ViewerPageState::dragExited()
{
  m_dragging = false;
  Q_EMIT changed();
}

void ViewerPageState::dropped(const QStringList &paths)
{
  m_dragging = false;
  Q_EMIT changed();
  for (const QString &path : paths) {
    // The extension test comes first; a folder is the only other thing accepted.
    if (isImagePath(path) || QFileInfo(path).isDir()) {
      load(path);
      return;
    }
  }
}
