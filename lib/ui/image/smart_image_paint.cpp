// SmartImage's drawing: the picture fitted, turned and moved by the view,
// from the halved copy nearest its size on screen or from a copy made at
// exactly that size; the failure state; the border.

#include "ui/image/smart_image.h"

#include "core/release_in_background.h"
#include "core/when_finished.h"
#include "services/decode/image_loader.h"
#include "settings/settings.h"
#include "ui/widgets/svg_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

constexpr int kBrokenIconSize = 24;
constexpr double kBrokenIconOpacity = 0.54;
constexpr double kBrokenTextOpacity = 0.70;
// How dark the previous picture turns while the next file is converted.
constexpr double kConvertingDim = 0.55;

} // namespace

void SmartImage::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  paintContent(painter, rect());
  // The work ahead waits for the main picture's first frame (see ImageLoader).
  if (m_role == Role::Main && (m_status == Status::Shown || m_status == Status::Broken))
    m_images.currentPictureShown();
  // Whoever waits resumes from the event loop, once the frame is on screen.
  if (const auto painted = std::exchange(m_nextPaint, {}); painted && !painted->future().isFinished())
    painted->finish();
}

void SmartImage::paintContent(QPainter &painter, const QRectF &box)
{
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  outline.addRoundedRect(box, m_radius, m_radius);

  if (!m_picture.isNull()) {
    // The copy nearest the size on screen, never smaller than it.
    const QTransform fullToView = toBox(m_picture.size(), box);
    const double onScreen = devicePixelsPerPixel(fullToView, painter.device()->devicePixelRatioF());
    const int level = ViewGeometry::reducedCopyFor(onScreen, int(m_copies.size()));
    const QImage &copy = m_copies.isEmpty() ? m_picture : m_copies.at(level);
    const QTransform copyToView = toBox(copy.size(), box);
    // Until its halved copies exist, a large picture is drawn unfiltered
    // once rather than filtered from all its pixels.
    const bool filtered = !m_copies.isEmpty() || onScreen >= 0.5 || m_role == Role::Thumbnail;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, filtered);
    if (m_radius > 0) {
      // Filling the rounded outline with the picture as brush keeps its
      // edge anti-aliased, which a clip path would not.
      QBrush brush(copy);
      brush.setTransform(copyToView);
      painter.fillPath(outline, brush);
    } else if (!paintScreenCopy(painter, box, fullToView, onScreen)) {
      painter.save();
      // In the middle of a zoom (a copy at the screen's size exists for
      // another scale, the one for this scale is on its way): one frame
      // drawn unfiltered, a few milliseconds, rather than filtered, over a
      // 60 Hz frame; the filtered copy follows as soon as the zoom rests.
      if (m_role == Role::Main && onScreen < 1.0 && m_screenCopy.picture == m_picture.cacheKey())
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter.setClipRect(box);
      painter.setTransform(copyToView, true);
      painter.drawImage(QPointF(0, 0), copy);
      painter.restore();
    }
    if (m_converting) {
      QColor dim(Qt::black);
      dim.setAlphaF(kConvertingDim);
      painter.fillPath(outline, dim);
    }
  } else if (m_status == Status::Broken) {
    if (m_role == Role::Thumbnail) {
      const qreal dpr = painter.device()->devicePixelRatioF();
      QColor white(Qt::white);
      white.setAlphaF(kBrokenIconOpacity);
      const QRectF icon(
          QPointF(box.center().x() - kBrokenIconSize / 2.0, box.center().y() - kBrokenIconSize / 2.0),
          QSizeF(kBrokenIconSize, kBrokenIconSize));
      painter.drawPixmap(icon.topLeft(),
                         SvgIcon::pixmap(QStringLiteral("broken_image"), kBrokenIconSize, white, dpr));
    } else {
      QColor white(Qt::white);
      white.setAlphaF(kBrokenTextOpacity);
      painter.setPen(white);
      painter.drawText(box.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                       unreadableImageText(m_settings, m_failure));
    }
  }

  if (m_borderWidth > 0 && m_borderColour.alpha() > 0) {
    const qreal inset = m_borderWidth / 2;
    painter.setPen(QPen(m_borderColour, m_borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, m_radius - inset),
                            std::max<qreal>(0, m_radius - inset));
  }
  painter.restore();
}

QTransform SmartImage::toBox(QSize picture, const QRectF &box) const
{
  return ViewGeometry::pictureToBox(picture, m_turns, box.size(), m_fit) * m_view *
         QTransform::fromTranslate(box.x(), box.y());
}

double SmartImage::devicePixelsPerPixel(const QTransform &pictureToView, qreal dpr)
{
  // A turned transform keeps the scale in m12.
  return std::hypot(pictureToView.m11(), pictureToView.m12()) * dpr;
}

bool SmartImage::screenCopyReady(const QRectF &box, const QTransform &fullToView, double onScreen, qreal dpr)
{
  // Only for a main picture drawn smaller than it is, from its halved
  // copies, and only while that size stays near the screen's (a copy of
  // four screens at most).
  if (m_role != Role::Main || m_copies.isEmpty() || onScreen >= 1.0)
    return false;
  const QRectF shown = fullToView.mapRect(QRectF(QPointF(0, 0), QSizeF(m_picture.size())));
  const QSize device = (shown.size() * dpr).toSize();
  const qint64 area = qint64(box.width() * dpr) * qint64(box.height() * dpr);
  if (device.isEmpty() || qint64(device.width()) * device.height() > 4 * area)
    return false;
  const int quarter = int(((m_turns % 4) + 4) % 4);
  if (m_screenCopy.matches(m_picture.cacheKey(), onScreen, quarter))
    return true;
  m_screenCopyWanted = {{}, m_picture.cacheKey(), onScreen, quarter};
  makeScreenCopy();
  return false;
}

bool SmartImage::paintScreenCopy(QPainter &painter, const QRectF &box, const QTransform &fullToView,
                                 double onScreen)
{
  const qreal dpr = painter.device()->devicePixelRatioF();
  if (painter.transform().type() > QTransform::TxTranslate ||
      !screenCopyReady(box, fullToView, onScreen, dpr))
    return false;
  // A whole-pixel translation: the raster engine copies, it does not resample.
  const QRectF shown = fullToView.mapRect(QRectF(QPointF(0, 0), QSizeF(m_picture.size())));
  const QPointF origin = painter.transform().map(shown.topLeft()) * dpr;
  painter.save();
  painter.setClipRect(box);
  painter.resetTransform();
  painter.scale(1 / dpr, 1 / dpr);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QPoint(qRound(origin.x()), qRound(origin.y())), m_screenCopy.image);
  painter.restore();
  return true;
}

void SmartImage::makeScreenCopy()
{
  if (m_makingScreenCopy)
    return; // the newest wish is made when the running job ends
  // The copies go with the picture they were made for; the same picture
  // shown again (the loader's cached one, after a step away and back) has
  // none until they are made anew, and asks for its screen copy then.
  if (m_copies.isEmpty())
    return;
  const ScreenCopy wanted = m_screenCopyWanted;
  const double scale = wanted.scale;
  const int level = ViewGeometry::reducedCopyFor(scale, int(m_copies.size()));
  const QImage copy = m_copies.at(level);
  const QSize full = m_picture.size();
  const QSize size(qMax(1, qRound(full.width() * scale)), qMax(1, qRound(full.height() * scale)));
  m_makingScreenCopy = true;
  QFuture<QImage> job = QtConcurrent::run(&pictureCopiesPool(), [copy, size, quarter = wanted.quarter] {
    QImage scaled = copy.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (quarter != 0)
      scaled = scaled.transformed(QTransform().rotate(90.0 * quarter));
    return scaled;
  });
  whenFinished(job, this, [this, wanted](const QFuture<QImage> &done) {
    m_makingScreenCopy = false;
    if (wanted.picture == m_picture.cacheKey()) {
      releaseInBackground({std::exchange(m_screenCopy, wanted).image});
      m_screenCopy.image = done.result();
      update();
    }
    if (!m_screenCopyWanted.matches(wanted.picture, wanted.scale, wanted.quarter) &&
        m_screenCopyWanted.picture == m_picture.cacheKey())
      makeScreenCopy();
  });
}
