#include "ui/image/image_view.h"

#include "services/decode/image_loader.h"
#include "services/services.h"
#include "ui/image/smart_image.h"
#include "viewer/preloader.h"
#include "viewer/view_geometry.h"
#include "viewer/viewer_page_state.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QWheelEvent>

#include <cmath>

namespace {

// One notch of a mouse wheel (120 eighths of a degree) zooms by about 22 %.
constexpr double kWheelNotchZoom = 1.2214; // e^(1/5)

} // namespace

ImageView::ImageView(ViewerPageState &state, const Services &services, QWidget *parent)
    : QWidget(parent), m_state(state),
      m_picture(new SmartImage(SmartImage::Role::Main, services.converter, services.images, services.settings,
                               this)),
      // Made before the view follows the state, so that on each step the
      // preloader's withdrawals and keep-set come before the new request.
      m_preloader(new Preloader(state, services.images, services.converter, services.images.displayBox(), this))
{
  m_picture->setScreenDecodeSize(m_preloader->displaySize());
  setObjectName(QStringLiteral("viewer-image-view"));
  setAttribute(Qt::WA_AcceptTouchEvents);
  grabGesture(Qt::PinchGesture);
  setCursor(Qt::OpenHandCursor);
  connect(&state, &ViewerPageState::changed, this, &ImageView::refresh);
  connect(&state, &ViewerPageState::transformChanged, this,
          [this] { m_picture->setViewTransform(m_state.transform()); });
  refresh();
}

void ImageView::refresh()
{
  const std::optional<QString> current = m_state.current();
  if (!current) {
    m_picture->setSource({}, {});
  } else {
    const QString key = m_state.imageKey(*current);
    if (key != m_picture->objectName())
      m_picture->setSource(*current, key);
  }
  m_picture->setTurns(m_state.turns());
  m_picture->setViewTransform(m_state.transform());
}

void ImageView::resizeEvent(QResizeEvent *) { m_picture->setGeometry(rect()); }

void ImageView::mousePressEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton)
    return event->ignore();
  m_dragFrom = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void ImageView::mouseMoveEvent(QMouseEvent *event)
{
  if (!m_dragFrom)
    return event->ignore();
  const QPointF delta = event->position() - *m_dragFrom;
  m_dragFrom = event->position();
  panBy(delta);
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton)
    return event->ignore();
  m_dragFrom.reset();
  setCursor(Qt::OpenHandCursor);
}

// Left to the image area, where a double click toggles full screen (the
// default would treat it as a second press).
void ImageView::mouseDoubleClickEvent(QMouseEvent *event) { event->ignore(); }

void ImageView::wheelEvent(QWheelEvent *event)
{
  // A touchpad's two-finger scroll moves the picture; a wheel, or a scroll
  // with Ctrl held (how touchpads send a pinch on some systems), zooms.
  const bool touchpadScroll = !event->pixelDelta().isNull() && event->phase() != Qt::NoScrollPhase &&
                              !(event->modifiers() & Qt::ControlModifier);
  if (touchpadScroll) {
    panBy(QPointF(event->pixelDelta()));
  } else {
    const QPoint angle = event->angleDelta();
    const int notches = angle.y() != 0 ? angle.y() : angle.x();
    if (notches != 0)
      zoomAbout(std::pow(kWheelNotchZoom, notches / 120.0), event->position());
  }
  event->accept();
}

bool ImageView::event(QEvent *event)
{
  if (event->type() == QEvent::NativeGesture) {
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // value() is the change of magnification since the last event.
      zoomAbout(1.0 + gesture->value(), mapFromGlobal(gesture->globalPosition()));
      return true;
    }
    if (gesture->gestureType() == Qt::SmartZoomNativeGesture) {
      m_state.fit();
      return true;
    }
  }
  if (event->type() == QEvent::Gesture) {
    auto *gestures = static_cast<QGestureEvent *>(event);
    if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
      if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
        zoomAbout(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
      gestures->accept(pinch);
      return true;
    }
  }
  return QWidget::event(event);
}

void ImageView::zoomAbout(double factor, QPointF point)
{
  if (!m_state.hasCurrent() || !(factor > 0))
    return;
  m_picture->noteZoomGesture(); // frames within 60 Hz until the gesture rests
  m_state.setTransform(ViewGeometry::clampedToArea(
      ViewGeometry::zoomedAbout(m_state.transform(), factor, point), QSizeF(size())));
}

void ImageView::panBy(QPointF delta)
{
  if (!m_state.hasCurrent())
    return;
  m_state.setTransform(
      ViewGeometry::clampedToArea(ViewGeometry::panned(m_state.transform(), delta), QSizeF(size())));
}
