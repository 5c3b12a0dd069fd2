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
  // A name with an image's extension is almost surely a file: it shows at
  // once, so the first picture never waits for its folder's listing.
  const bool showNow = isImagePath(path);
  if (showNow) {
    m_files = QStringList{path};
    m_index = 0;
  }
  const QPointer<ViewerPageState> self(this);
  listFolderOf(path, showNow);
  if (self && showNow)
    info();
}

QFuture<void> ViewerPageState::listFolderOf(QString path, bool shownAlready)
{
  const QPointer<ViewerPageState> self(this);
  const quint64 ticket = ++m_listingTicket;
  m_listingPending = true;
  m_listingPath = path;
  m_listingShownAlready = shownAlready;
  m_removedWhileListing.clear();
  FolderListing listing;
  try {
    listing = co_await m_reader.list(path, m_byDate);
  } catch (...) {
    listing = {}; // a listing that failed lists nothing
  }
  if (!self || ticket != m_listingTicket)
    co_return; // a later load or order wants another listing
  m_listingPending = false;
  QStringList files = std::move(listing.files);
  for (const QString &removed : std::exchange(m_removedWhileListing, {}))
    files.removeOne(removed); // moved to the trash after the listing was read
  if (files.isEmpty() && !listing.isFolder)
    files = QStringList{path}; // a file whose folder lists nothing is shown alone

  qint64 index = 0;
  if (!listing.isFolder) {
    qint64 found = -1;
    for (qsizetype i = 0; i < files.size(); ++i) {
      if (samePathLocation(files.at(i), path)) {
        found = i;
        break;
      }
    }
    index = qBound<qint64>(0, found, files.size() - 1);
  }
  const std::optional<QString> shown = current();
  m_files = std::move(files);
  m_index = index;
  if (shownAlready && shown == current()) {
    // The image on screen stays, with its zoom, turns and facts: only the
    // position and the strip change.
    Q_EMIT changed();
    if (self)
      Q_EMIT thumbScrollRequested(thumbScrollOffset(m_index));
  } else {
    info();
  }
}

QFuture<void> ViewerPageState::info()
{
  const QPointer<ViewerPageState> self(this);
  m_turns = 0;
  m_transform.reset();
  m_dims.reset();
  m_bytes = 0;
  m_modified.reset();
  m_factsKnown = false;
  const std::optional<QString> p = current();
  if (!p) {
    Q_EMIT changed(); // the title keeps the last image's name
    co_return;
  }
  const QString path = *p;

  // Not waited for. The name is isolated so that its direction or controls
  // cannot reorder or split the title.
  m_services.window.setTitle(isolatedFileName(QFileInfo(path).fileName()) + QStringLiteral(" \u2013 QUELT ZALB"));
  Q_EMIT changed();
  if (!self)
    co_return; // the screen went away while rebuilding
  readFacts(path);
  if (!self)
    co_return;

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

QFuture<void> ViewerPageState::readFacts(QString path)
{
  const QPointer<ViewerPageState> self(this);
  const quint64 ticket = ++m_factsTicket;
  FileFacts facts;
  try {
    facts = co_await m_reader.facts(path);
  } catch (...) {
    facts = {}; // unreadable: told as missing
  }
  if (!self || ticket != m_factsTicket || current() != path)
    co_return; // another image, or a later read of this one, is wanted
  m_bytes = facts.bytes;
  m_modified = facts.modified;
  m_factsKnown = true;
  Q_EMIT changed();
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
  // The extension test comes first: a first path named like an image needs
  // no look at the disk.
  if (!paths.isEmpty() && isImagePath(paths.first()))
    load(paths.first());
  else if (!paths.isEmpty())
    openDropped(paths);
}

QFuture<void> ViewerPageState::openDropped(QStringList paths)
{
  const QPointer<ViewerPageState> self(this);
  const quint64 before = m_listingTicket;
  std::optional<QString> chosen;
  ++m_dropsPending;
  try {
    chosen = co_await m_reader.openable(paths);
  } catch (...) {
    chosen.reset();
  }
  if (!self)
    co_return;
  --m_dropsPending;
  // A load made meanwhile (a key, the dialog) is the one wanted.
  if (chosen && m_listingTicket == before)
    load(*chosen);
}
