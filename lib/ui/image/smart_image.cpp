#include "ui/image/smart_image.h"

#include "core/async.h"
#include "core/release_in_background.h"
#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "services/thumbnails/thumbnail_provider.h"
#include "settings/settings.h"
#include "ui/image/animation_player.h"
#include "ui/image/progress_ring.h"

#include <QTimer>

#include <cmath>

namespace {

UnreadableReason unreadableReasonOf(ConversionFailure failure)
{
  switch (failure) {
  case ConversionFailure::None: return UnreadableReason::Unknown;
  case ConversionFailure::SourceMissing: return UnreadableReason::FileMissing;
  case ConversionFailure::CannotConvert: return UnreadableReason::CannotConvert;
  case ConversionFailure::Interrupted: return UnreadableReason::ConversionInterrupted;
  case ConversionFailure::CacheUnavailable: return UnreadableReason::CacheUnavailable;
  case ConversionFailure::DiskFull: return UnreadableReason::DiskFull;
  }
  return UnreadableReason::Unknown;
}

UnreadableReason unreadableReasonOf(FileFailure failure)
{
  switch (failure) {
  case FileFailure::None: return UnreadableReason::CannotDecode; // read, and not a picture we can decode
  case FileFailure::Missing: return UnreadableReason::FileMissing;
  case FileFailure::NotRegular: return UnreadableReason::NotAFile;
  case FileFailure::TooLarge:
  case FileFailure::Unreadable: return UnreadableReason::CannotRead;
  }
  return UnreadableReason::Unknown;
}

// A withdrawn request of a picture still wanted is asked again, a few times.
constexpr int kLoadAttempts = 3;
// How long a picture stays on screen before its full resolution is decoded.
constexpr std::chrono::milliseconds kFullResolutionDelay{250};
// The longest wait for a paint (see nextPaint).
constexpr std::chrono::milliseconds kNextPaintWait{100};
// A zoom gesture rests once its last step is this old: the frame after it
// is drawn from the larger copy.
constexpr std::chrono::milliseconds kZoomRest{150};
// A file converted before is answered after one look at its date, well under
// a frame; a real conversion takes seconds. Waiting this long before dimming
// the old picture under the ring keeps known conversions from flashing it.
constexpr std::chrono::milliseconds kConvertingDelay{80};

} // namespace

SmartImage::SmartImage(Role role, WicConverter &converter, ImageLoader &images, Settings &settings,
                       QWidget *parent)
    : QWidget(parent), m_role(role), m_converter(converter), m_images(images), m_settings(settings),
      m_ring(new ProgressRing(this)), m_zoomRest(new QTimer(this)), m_convertingSoon(new QTimer(this))
{
  m_convertingSoon->setSingleShot(true);
  m_convertingSoon->setInterval(kConvertingDelay);
  connect(m_convertingSoon, &QTimer::timeout, this, [this] { setConverting(true); });
  m_zoomRest->setSingleShot(true);
  m_zoomRest->setInterval(kZoomRest);
  connect(m_zoomRest, &QTimer::timeout, this, [this] {
    m_zooming = false;
    update(); // refined: the larger copy, then its copy at the size on screen
  });
  setAttribute(Qt::WA_TransparentForMouseEvents); // the view or the strip handles the pointer
  setFocusPolicy(Qt::NoFocus);
  m_fit = role == Role::Main ? ViewGeometry::Fit::Contain : ViewGeometry::Fit::Cover;
  // The failure sentence and the ring's colour follow a change of language
  // or accent at once.
  connect(&m_settings, &Settings::changed, this, [this] {
    m_ring->setColour(m_settings.color());
    update();
  });
  if (role == Role::Main) {
    m_player = new AnimationPlayer(this);
    connect(m_player, &AnimationPlayer::frameReady, this, &SmartImage::showFrame);
  }
}

SmartImage::SmartImage(ThumbnailProvider &thumbnails, WicConverter &converter, ImageLoader &images,
                       Settings &settings, QWidget *parent)
    : SmartImage(Role::Thumbnail, converter, images, settings, parent)
{
  m_thumbnails = &thumbnails;
}

SmartImage::~SmartImage() = default;

void SmartImage::setSource(const QString &path, const QString &key)
{
  if (key == objectName() && m_status != Status::Empty)
    return;
  setObjectName(key);
  if (m_role == Role::Main) {
    m_passing = m_sinceSource.isValid() && m_sinceSource.elapsed() < kPassingGap.count();
    m_sinceSource.restart();
  }
  // The main picture stays on screen until the next one is ready; a
  // thumbnail given another file (the strip reuses its items) must not show
  // the old one meanwhile. A new key of the same file keeps it: no flash.
  if (m_role == Role::Thumbnail && path != m_path)
    dropPictures();
  m_path = path;
  m_displayPath.reset();
  m_convertingSoon->stop();
  m_converting = false;
  if (m_player)
    m_player->stop();
  if (path.isEmpty()) {
    dropPictures();
    setStatus(Status::Empty);
    return;
  }
  setStatus(Status::Pending);
  load(path, key);
}

QFuture<void> SmartImage::load(QString path, QString key)
{
  const QPointer<SmartImage> self(this);
  const auto stillWanted = [self, key] { return self && self->objectName() == key; };
  const quint64 request = ++m_requests;

  std::optional<QString> display;
  try {
    QFuture<std::optional<QString>> answer = m_converter.displayPath(
        path, m_role == Role::Main ? ConversionPriority::Current : ConversionPriority::Thumbnail);
    // A conversion takes seconds: the picture still on screen is another
    // file's, and says so as soon as the answer is late.
    if (!answer.isFinished() && m_role == Role::Main)
      m_convertingSoon->start();
    display = co_await answer;
  } catch (...) {
    display.reset(); // the service could not be set up: the same as no answer
  }
  if (!stillWanted())
    co_return;
  self->m_convertingSoon->stop();
  self->setConverting(false);
  if (!display) {
    self->showFailure(unreadableReasonOf(self->m_converter.failureOf(path)));
    co_return;
  }
  self->m_displayPath = display;

  const bool main = self->m_role == Role::Main;
  // The main picture comes first at the screen's size (quick to decode),
  // its full resolution later; a thumbnail is decoded 160 pixels wide.
  // While steps follow each other quickly, a picture not decoded ahead comes
  // at the passing size, the screen size once the steps stop.
  const bool passing = main && self->m_passing && self->passingDecodeSize() != self->m_screenSize &&
                       !self->m_images.holds(*display, self->m_screenSize);
  const DecodeSize size = !main    ? DecodeSize::toWidth(kThumbnailWidth)
                          : passing ? self->passingDecodeSize()
                                    : self->m_screenSize;
  DecodedImage decoded;
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    // Only the newest main picture matters: older decodes still queued go,
    // one already running finishes and may be shown in passing.
    if (main)
      self->m_images.withdrawQueuedExcept(DecodeKind::FullSize, {*display});
    QFuture<DecodedImage> answer =
        !main && self->m_thumbnails
            ? self->m_thumbnails->thumbnail(*display)
            : self->m_images.load(*display, size, main ? DecodePriority::Current : DecodePriority::Thumbnail);
    decoded = co_await answer;
    if (!stillWanted()) {
      if (self && main)
        self->showInPassing(request, decoded);
      co_return;
    }
    if (!decoded.withdrawn)
      break;
  }
  if (decoded.image.isNull()) {
    self->showFailure(unreadableReasonOf(decoded.fileFailure));
    co_return;
  }
  self->showPicture(decoded.image, decoded.fullSize);
  self->m_shownRequest = request;
  if (!main)
    co_return;

  if (passing) {
    co_await self->loadScreenSize(*display, key);
    if (!stillWanted())
      co_return;
  }
  if (self->isVisible())
    self->m_player->start(*display);
  co_await self->makeReducedCopies(key);
  if (stillWanted() && decoded.image.size() != decoded.fullSize)
    self->loadFullResolution(*display, key);
}

QFuture<void> SmartImage::makeReducedCopies(QString key)
{
  const QImage picture = m_picture;
  if ((picture.width() <= kReducedCopiesFrom && picture.height() <= kReducedCopiesFrom) ||
      !m_copies.isEmpty())
    co_return;
  const QPointer<SmartImage> self(this);
  // Halving a photo takes the memory bus for milliseconds: beside the frame
  // that first shows the picture, it slows that frame down.
  co_await nextPaint();
  if (!self || self->objectName() != key || self->m_picture.cacheKey() != picture.cacheKey())
    co_return;
  QFuture<ReducedCopies> halving = reducedCopiesInBackground(picture);
  ReducedCopies copies = co_await halving;
  // Dropped when another picture (or an animation frame) took its place.
  if (!self || self->objectName() != key || self->m_picture.cacheKey() != picture.cacheKey())
    co_return;
  self->showCopies(std::move(copies));
}

void SmartImage::showCopies(ReducedCopies copies)
{
  m_copies = std::move(copies);
  // The frame on screen drew the picture itself, filtered when drawn at half
  // its size or more. Only a picture drawn smaller gains from a repaint now;
  // one drawn at half its size or more gets its copy at the size on screen
  // (made now, the same pixels, painted when ready), one drawn larger nothing.
  const QRectF box = rect();
  const qreal dpr = devicePixelRatioF();
  const Drawn drawn = drawnPicture(box, dpr);
  if (drawn.onScreen < 0.5)
    update();
  else
    screenCopyReady(box, drawn, dpr);
}

QFuture<void> SmartImage::nextPaint()
{
  if (!isVisible())
    return QtFuture::makeReadyFuture();
  if (!m_nextPaint) {
    m_nextPaint = std::make_shared<QPromise<void>>();
    m_nextPaint->start();
    // A window that does not paint (covered, being minimised) holds nothing back.
    QTimer::singleShot(kNextPaintWait, this, [promise = std::weak_ptr(m_nextPaint)] {
      if (const auto waiting = promise.lock(); waiting && !waiting->future().isFinished())
        waiting->finish();
    });
  }
  return m_nextPaint->future();
}

QFuture<void> SmartImage::loadFullResolution(QString display, QString key)
{
  const QPointer<SmartImage> self(this);
  const auto stillWanted = [self, key] { return self && self->objectName() == key; };
  const qint64 screenPicture = m_picture.cacheKey();

  // Not while a held key steps on: only a picture looked at for a moment
  // (or zoomed into) is decoded in full.
  auto gate = std::make_shared<QPromise<void>>();
  gate->start();
  m_fullResolutionGate = gate;
  QTimer::singleShot(kFullResolutionDelay, qApp, [gate] { gate->finish(); });
  if (zoomedIn())
    gate->finish();
  co_await gate->future();
  if (!stillWanted())
    co_return;
  self->m_fullResolutionGate.reset();

  QFuture<DecodedImage> answer = self->m_images.load(display, DecodeSize::full(), DecodePriority::Neighbour);
  const DecodedImage full = co_await answer;
  if (!stillWanted() || full.image.isNull() || self->m_picture.cacheKey() != screenPicture)
    co_return;
  // Swapped in with its halved copies, so the picture on screen never drops
  // to an unfiltered draw: the same box, the same filtering, more pixels.
  ReducedCopies copies;
  if (full.image.width() > kReducedCopiesFrom || full.image.height() > kReducedCopiesFrom) {
    QFuture<ReducedCopies> halving = reducedCopiesInBackground(full.image);
    copies = co_await halving;
    if (!stillWanted() || self->m_picture.cacheKey() != screenPicture)
      co_return;
  }
  // The screen-size picture stays beside it: where it has a pixel per
  // device pixel (the fitted view), it is still what is drawn, so the swap
  // changes nothing on screen; zoomed past it, the full resolution is.
  releaseInBackground(QList<QImage>(self->m_fittedCopies) << std::exchange(self->m_fitted, {}));
  self->m_fitted = std::exchange(self->m_picture, full.image);
  self->m_fittedCopies = std::exchange(self->m_copies, std::move(copies));
  self->update();
  Q_EMIT self->updated();
}

DecodeSize SmartImage::passingDecodeSize() const
{
  if (m_screenSize.fit != DecodeSize::Fit::Box)
    return m_screenSize;
  return DecodeSize::withinBox((m_screenSize.bound / 2).expandedTo(QSize(1, 1)));
}

QFuture<void> SmartImage::loadScreenSize(QString display, QString key)
{
  const QPointer<SmartImage> self(this);
  const auto stillWanted = [self, key] { return self && self->objectName() == key; };
  // Each new source changes the key: waiting out the gap since the last
  // one is waiting for the steps to stop.
  const qint64 left = kPassingGap.count() - m_sinceSource.elapsed();
  if (left > 0) {
    auto gap = std::make_shared<QPromise<void>>();
    gap->start();
    QTimer::singleShot(std::chrono::milliseconds(left), qApp, [gap] { gap->finish(); });
    co_await gap->future();
  }
  // A small picture came whole at the passing size already.
  if (!stillWanted() || self->m_picture.size() == self->m_fullSize)
    co_return;
  QFuture<DecodedImage> answer = self->m_images.load(display, self->m_screenSize, DecodePriority::Current);
  const DecodedImage screen = co_await answer;
  if (!stillWanted() || screen.image.isNull())
    co_return;
  self->dropPictures();
  self->m_picture = screen.image;
  self->m_fullSize = screen.fullSize;
  self->update();
  Q_EMIT self->updated();
}

bool SmartImage::zoomedIn() const
{
  return m_role == Role::Main && !m_view.isIdentity() && std::hypot(m_view.m11(), m_view.m12()) > 1.0;
}

void SmartImage::showInPassing(quint64 request, const DecodedImage &decoded)
{
  if (m_status != Status::Pending || request <= m_shownRequest || decoded.image.isNull())
    return;
  dropPictures();
  m_picture = decoded.image;
  m_fullSize = decoded.fullSize;
  m_shownRequest = request;
  m_ring->setSpinning(false);
  update();
  Q_EMIT updated();
}

void SmartImage::showPicture(const QImage &picture, QSize fullSize)
{
  dropPictures();
  m_picture = picture;
  m_fullSize = fullSize;
  setStatus(Status::Shown);
}

void SmartImage::showFrame(const QImage &frame)
{
  if (m_status != Status::Shown)
    return;
  dropPictures();
  m_picture = frame;
  update();
  Q_EMIT updated();
}

void SmartImage::dropPictures()
{
  QList<QImage> dropped = std::move(m_copies);
  dropped << std::exchange(m_picture, {}) << std::exchange(m_screenCopy, {}).image;
  dropped << std::exchange(m_fitted, {}) << std::exchange(m_fittedCopies, {});
  m_copies = {};
  releaseInBackground(std::move(dropped));
}

void SmartImage::showFailure(UnreadableReason reason)
{
  m_failure = reason;
  setStatus(Status::Broken);
}

void SmartImage::setConverting(bool converting)
{
  if (converting == m_converting)
    return;
  m_converting = converting;
  setStatus(m_status);
}

void SmartImage::setStatus(Status status)
{
  m_status = status;
  if (status != Status::Broken)
    m_failure = UnreadableReason::Unknown;
  if (status == Status::Broken)
    dropPictures();
  m_ring->setColour(m_settings.color());
  m_ring->setSpinning(status == Status::Pending && (m_picture.isNull() || m_converting));
  placeRing();
  update();
  Q_EMIT updated();
}
