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
    const qreal dpr = painter.device()->devicePixelRatioF();
    const Drawn drawn = drawnPicture(box, dpr);
    const ReducedCopies &copies = *drawn.copies;
    // At rest, the copy nearest the size on screen, never smaller than it;
    // during a zoom, the one just smaller (a screen's worth of pixels read
    // in order, enlarged less than twice), refined once the zoom rests.
    const int level = m_zooming ? ViewGeometry::gestureCopyFor(drawn.onScreen, int(copies.size()))
                                : ViewGeometry::reducedCopyFor(drawn.onScreen, int(copies.size()));
    const QImage &copy = copies.isEmpty() ? *drawn.picture : copies.at(level);
    const QTransform copyToView = toBox(copy.size(), box);
    // Until its halved copies exist, a picture much larger than the box is
    // drawn unfiltered once rather than filtered from all its pixels; one
    // near the box's size (the screen-size picture) is filtered from the
    // first frame, as every later frame draws it.
    const qint64 boxPixels = qint64(box.width() * dpr) * qint64(box.height() * dpr);
    const bool near = qint64(copy.width()) * copy.height() <= 4 * boxPixels;
    const bool filtered = !copies.isEmpty() || drawn.onScreen >= 0.5 || m_role == Role::Thumbnail || near;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, filtered);
    if (m_radius > 0) {
      // Filling the rounded outline with the picture as brush keeps its
      // edge anti-aliased, which a clip path would not.
      QBrush brush(copy);
      brush.setTransform(copyToView);
      painter.fillPath(outline, brush);
    } else if (m_zooming || !paintScreenCopy(painter, box, drawn)) {
      painter.save();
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

SmartImage::Drawn SmartImage::drawnPicture(const QRectF &box, qreal dpr) const
{
  // The screen-size picture wherever it has a pixel per device pixel: the
  // full resolution that came after it then changes nothing on screen.
  if (!m_fitted.isNull()) {
    const QTransform toView = toBox(m_fitted.size(), box);
    const double onScreen = devicePixelsPerPixel(toView, dpr);
    if (onScreen <= 1.0 + 1e-9)
      return {&m_fitted, &m_fittedCopies, toView, onScreen};
  }
  const QTransform toView = toBox(m_picture.size(), box);
  return {&m_picture, &m_copies, toView, devicePixelsPerPixel(toView, dpr)};
}

bool SmartImage::screenCopyReady(const QRectF &box, const Drawn &drawn, qreal dpr)
{
  // Only for a main picture drawn smaller than it is, from its halved
  // copies, and only while that size stays near the screen's (a copy of
  // four screens at most); never during a zoom, whose scale is gone by
  // the time the copy would come.
  if (m_role != Role::Main || drawn.copies->isEmpty() || drawn.onScreen >= 1.0 || m_zooming)
    return false;
  const QRectF shown = drawn.toView.mapRect(QRectF(QPointF(0, 0), QSizeF(drawn.picture->size())));
  const QRectF device(shown.topLeft() * dpr, shown.size() * dpr);
  const qint64 area = qint64(box.width() * dpr) * qint64(box.height() * dpr);
  if (device.isEmpty() || qint64(device.width()) * qint64(device.height()) > 4 * area)
    return false;
  const int quarter = int(((m_turns % 4) + 4) % 4);
  if (m_screenCopy.matches(drawn.picture->cacheKey(), drawn.onScreen, quarter))
    return true;
  // Drawn as the direct paint draws it: the same copy, the same transform
  // up to a whole-pixel shift, so its pixels are that paint's.
  const QPoint origin(int(std::floor(device.left())), int(std::floor(device.top())));
  const QSize size(int(std::ceil(device.right())) - origin.x(), int(std::ceil(device.bottom())) - origin.y());
  const int level = ViewGeometry::reducedCopyFor(drawn.onScreen, int(drawn.copies->size()));
  const QSize copySize = drawn.copies->at(level).size();
  ScreenCopy wanted;
  wanted.picture = drawn.picture->cacheKey();
  wanted.scale = drawn.onScreen;
  wanted.quarter = quarter;
  wanted.toDevice = toBox(copySize, box) * QTransform::fromScale(dpr, dpr) *
                    QTransform::fromTranslate(-origin.x(), -origin.y());
  wanted.phase = device.topLeft() - QPointF(origin);
  wanted.size = size;
  m_screenCopyWanted = wanted;
  makeScreenCopy();
  return false;
}

bool SmartImage::paintScreenCopy(QPainter &painter, const QRectF &box, const Drawn &drawn)
{
  const qreal dpr = painter.device()->devicePixelRatioF();
  if (painter.transform().type() > QTransform::TxTranslate || !screenCopyReady(box, drawn, dpr))
    return false;
  // A whole-pixel translation: the raster engine copies, it does not
  // resample. Where the view has not moved since the copy was made, this
  // lands it exactly where the direct paint would draw.
  const QRectF shown = drawn.toView.mapRect(QRectF(QPointF(0, 0), QSizeF(drawn.picture->size())));
  const QPointF origin =
      painter.transform().map(QPointF(0, 0)) * dpr + shown.topLeft() * dpr - m_screenCopy.phase;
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
  const ScreenCopy wanted = m_screenCopyWanted;
  const bool fitted = !m_fitted.isNull() && wanted.picture == m_fitted.cacheKey();
  const ReducedCopies &copies = fitted ? m_fittedCopies : m_copies;
  if (copies.isEmpty() || wanted.picture != (fitted ? m_fitted : m_picture).cacheKey())
    return;
  const QImage copy = copies.at(ViewGeometry::reducedCopyFor(wanted.scale, int(copies.size())));
  m_makingScreenCopy = true;
  QFuture<QImage> job =
      QtConcurrent::run(&pictureCopiesPool(), [copy, size = wanted.size, toDevice = wanted.toDevice] {
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(toDevice);
        painter.drawImage(QPointF(0, 0), copy);
        painter.end();
        return drawn;
      });
  whenFinished(job, this, [this, wanted](const QFuture<QImage> &done) {
    m_makingScreenCopy = false;
    const bool stillDrawn = wanted.picture == m_picture.cacheKey() ||
                            (!m_fitted.isNull() && wanted.picture == m_fitted.cacheKey());
    if (stillDrawn) {
      releaseInBackground({std::exchange(m_screenCopy, wanted).image});
      m_screenCopy.image = done.result();
      update(); // the same pixels, now copied rather than filtered
    }
    if (!m_screenCopyWanted.matches(wanted.picture, wanted.scale, wanted.quarter))
      makeScreenCopy();
  });
}
