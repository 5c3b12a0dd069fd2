#pragma once
// State of the viewer screen: the images of the folder being viewed, the
// current position, what is known of the current image, and every operation
// that changes it. No widgets: the screen reads the accessors, calls the
// operations and refreshes on changed(); the image area alone follows
// transformChanged(), so a drag or a zoom does not refresh the whole screen.
// Everything it touches outside itself comes in through Services.
//
// Concurrency policy: everything runs on the interface thread, which never
// reads the disk: folder listings and file metadata come from a
// FolderReader's threads. Operations that wait (listing, file facts, image
// size, dialogs, trash, rotation, full screen) are coroutines that nobody
// waits for; after each wait they check that the state still exists and that
// the answer is still wanted (the same path current, the same load), and
// drop it otherwise. Several queries may be in flight at once; only the
// latest for the image shown lands. docs/architecture.md has the whole path.

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <functional>
#include <optional>

#include "services/folders/folder_reader.h"
#include "services/services.h"
#include "viewer/more_menu.h"

class QTimer;
class Confirmer;

class ViewerPageState : public QObject
{
  Q_OBJECT
public:
  /// The pixel size of an image, or none; asynchronous.
  using ImageSizeSource = std::function<QFuture<std::optional<QSize>>(const QString &path)>;

  /// Loads initialPath when one is given (a file or a folder).
  ViewerPageState(std::optional<QString> initialPath, const Services &services, Confirmer &confirmer,
                  QObject *parent = nullptr);
  ~ViewerPageState() override;

  // --- Reading -----------------------------------------------------------

  /// The images of the current folder, in display order.
  const QStringList &files() const { return m_files; }
  /// Position of the current image; meaningless (0 or -1) while files is empty.
  qint64 index() const { return m_index; }
  /// The image shown: files[index], or none.
  std::optional<QString> current() const;
  bool hasCurrent() const { return current().has_value(); }
  /// Quarter turns clockwise applied to the shown image (only modulo 4 shows).
  qint64 turns() const { return m_turns; }
  bool fullScreen() const { return m_fullScreen; }
  bool byDate() const { return m_byDate; }
  /// Something is being dragged over the image area.
  bool dragging() const { return m_dragging; }
  bool slideshowRunning() const { return m_slideshow != nullptr; }
  /// The running slideshow's period and the time left to its next tick, in
  /// milliseconds; -1 when it is off.
  int slideshowPeriodMs() const;
  int slideshowRemainingMs() const;
  /// Slideshow period in seconds: 3, 5 or 10.
  qint64 speed() const { return m_speed; }
  /// Pan and zoom of the image area, mapping content coordinates (the
  /// area-sized box holding the fitted picture, origin at its top-left
  /// corner) to area coordinates.
  const QTransform &transform() const { return m_transform; }
  /// Pixel size of the current image, once known (none when undecodable).
  std::optional<QSize> dims() const { return m_dims; }
  /// Length of the current file in bytes (0 when it is missing or not read yet).
  qint64 bytes() const { return m_bytes; }
  /// Last-modification time of the current file, local time.
  std::optional<QDateTime> modified() const { return m_modified; }
  /// bytes() and modified() have been read for the current file.
  bool factsKnown() const { return m_factsKnown; }
  /// A folder is being listed for load() or a new sort order; files() is
  /// what was there before (or the loaded file alone) until it lands.
  bool listingPending() const { return m_listingPending; }
  /// Dropped paths are being looked at on the disk.
  bool dropPending() const { return m_dropsPending > 0; }
  /// Appended to the identity of every image element; raised after a
  /// rotation is written so that every picture is read again.
  qint64 generation() const { return m_generation; }
  /// The identity of an image element showing path: path + "#" + generation.
  QString imageKey(const QString &path) const;

  /// The save-rotation button shows: a current image, turned by something
  /// other than a multiple of four, displayed without conversion, and no
  /// rotation being written (a second save would turn the file again).
  bool canSaveRotation() const;
  /// A rotation is being written to disk.
  bool savingRotation() const { return m_savingRotation; }

  /// The More menu's entries, in the current language.
  QList<MoreMenuEntry> moreMenu() const;

  // --- Navigation --------------------------------------------------------

  /// Lists the folder of path (or path itself when it is a folder) and makes
  /// path current (the first image for a folder). A path named like an image
  /// is shown at once, alone, and its folder's listing joins it when read;
  /// anything else changes what is shown once the listing lands. Only the
  /// latest load lands. A path the system refuses as too long changes
  /// nothing and is told with a toast.
  void load(const QString &path);
  /// A message from the loading of the start-up path, made before anyone
  /// could listen to toast(); empty once taken or when there is none.
  QString takeHeldToast();
  /// Resets zoom and rotation, sets the window title, then fetches the
  /// current file's length and date and its pixel size, each landing on its
  /// own. Nobody waits for it.
  QFuture<void> info();
  /// Steps with wrap-around: +1 next, -1 previous. Nothing without images.
  void go(qint64 step);
  void first();
  /// Even without images (index then becomes -1).
  void last();
  /// A thumbnail click.
  void jumpTo(qint64 position);
  /// The file dialog, then load.
  QFuture<void> open();
  /// The folder picker, then load.
  QFuture<void> openFolder();

  // Drop target over the image area.
  void dragEntered();
  void dragExited();
  /// Loads the first path that is an image by its extension or an existing
  /// folder; the others are ignored.
  void dropped(const QStringList &paths);

  // --- Commands ----------------------------------------------------------

  /// Scales the content in its own coordinates: the point where the
  /// content's origin stands stays fixed, and pan is kept. No limits.
  void zoom(double factor);
  void zoomIn() { zoom(1.25); }
  void zoomOut() { zoom(0.8); }
  /// Back to the fitted view: no pan, scale 1.
  void fit();
  /// Pan and zoom set by the image area's gestures.
  void setTransform(const QTransform &transform);
  void rotateRight();
  void rotateLeft();
  /// Writes the shown rotation into the file that is current now; on
  /// success every picture is read again and a toast confirms. Does nothing
  /// while canSaveRotation() is false, so one write runs at a time.
  QFuture<void> saveRotation();
  /// Stops a running slideshow, or starts one with at least two images.
  void toggleSlideshow();
  /// 3 -> 5 -> 10 -> 3 seconds; a running slideshow restarts a full period.
  void cycleSpeed();
  QFuture<void> toggleFull();
  /// Asks, then moves the current file to the trash and drops its entry.
  QFuture<void> deleteCurrent();
  /// A More menu entry chosen, by id ("with", "explorer", "copy", "wall",
  /// "sort", "speed", "delete"); any other id does nothing.
  void moreMenuSelected(const QString &id);

  // --- Wiring for tests --------------------------------------------------

  /// Where pixel sizes come from (the services' converter and image loader
  /// by default).
  void setImageSizeSource(ImageSizeSource source);
  /// What the folder reader runs on its threads (the disk by default).
  void setDiskReads(DiskReads reads) { m_reader.setReads(std::move(reads)); }
  /// Length of one slideshow "second" in milliseconds (1000 by default).
  void setSecondUnitForTests(int milliseconds) { m_secondMs = milliseconds; }

Q_SIGNALS:
  /// Something the screen shows changed: refresh.
  void changed();
  /// Only the pan and zoom changed (transform()).
  void transformChanged();
  /// A transient message for the bottom of the page, already translated.
  void toast(const QString &text);
  /// The thumbnail strip should animate (200 ms, ease-out) to this offset,
  /// clamped into its range with clampThumbScroll (thumb_scroll.h). Ignored
  /// while the strip is not on screen.
  void thumbScrollRequested(qint64 offset);

private:
  void startSlideshow();
  void stopSlideshow();
  void removeEntry(const QString &path);
  /// Lists path's folder for a load or a new order; `shownAlready`: path is
  /// the image shown (alone) while the listing is read.
  QFuture<void> listFolderOf(QString path, bool shownAlready);
  QFuture<void> readFacts(QString path);
  QFuture<void> openDropped(QStringList paths);
  /// Runs the More menu entry `id` on path once it is known to be a file.
  QFuture<void> onExistingFile(QString id, QString path);
  /// toast(), or held for takeHeldToast() while the constructor runs.
  void tell(const QString &message);

  QString text(const QString &french, const QString &english) const;

  Services m_services;
  Confirmer &m_confirmer;
  ImageSizeSource m_imageSize;
  FolderReader m_reader;

  QStringList m_files;
  qint64 m_index = 0;
  qint64 m_turns = 0;
  bool m_fullScreen = false;
  bool m_byDate = false;
  bool m_dragging = false;
  QTimer *m_slideshow = nullptr;
  qint64 m_speed = 3;
  QTransform m_transform;
  std::optional<QSize> m_dims;
  qint64 m_bytes = 0;
  std::optional<QDateTime> m_modified;
  bool m_factsKnown = false;
  quint64 m_factsTicket = 0;
  // The latest listing asked for; earlier answers are dropped.
  quint64 m_listingTicket = 0;
  bool m_listingPending = false;
  QString m_listingPath;
  bool m_listingShownAlready = false;
  QStringList m_removedWhileListing; // taken out of the listing when it lands
  int m_dropsPending = 0;
  qint64 m_generation = 0;
  bool m_savingRotation = false;
  int m_secondMs = 1000;
  bool m_built = false;
  QString m_heldToast;
};
