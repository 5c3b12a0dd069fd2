#include "ui/chrome/title_drag_area.h"

#include "core/async.h"
#include "platform/window_control.h"
#include "ui/chrome/chrome_fonts.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

TitleDragArea::TitleDragArea(WindowControl &control, QWidget *parent) : QWidget(parent), m_control(control)
{
  setObjectName(QStringLiteral("title-drag-area"));
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  setFont(fontAtPixels(font(), 12.5, *this));
}

void TitleDragArea::setTitle(const QString &title)
{
  if (title == m_title)
    return;
  m_title = title;
  update();
}

QString TitleDragArea::shownTitle() const
{
  return fontMetrics().elidedText(m_title, Qt::ElideRight, qMax(0, width() - 16));
}

QSize TitleDragArea::sizeHint() const { return {fontMetrics().horizontalAdvance(m_title) + 16, 42}; }

QRect TitleDragArea::titleRect() const
{
  const QString shown = shownTitle();
  const int w = fontMetrics().horizontalAdvance(shown);
  const QRect room = rect().adjusted(8, 0, -8, 0);
  // Centred on the whole bar (the window), so that neither the width of the
  // buttons beside it nor the language moves it; pushed inwards where the
  // centred title would reach past its room.
  const QWidget *bar = parentWidget();
  const int centre = bar ? mapFromParent(QPoint(bar->width() / 2, 0)).x() : width() / 2;
  int left = centre - w / 2;
  left = qMax(room.left(), qMin(left, room.right() + 1 - w));
  return QRect(left, 0, w, height());
}

void TitleDragArea::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setPen(Qt::white);
  painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
}

void TitleDragArea::moveEvent(QMoveEvent *event)
{
  QWidget::moveEvent(event);
  update(); // the centre of the bar lies elsewhere in the area
}

void TitleDragArea::mousePressEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton)
    return QWidget::mousePressEvent(event);
  m_pressed = true;
  m_moveStarted = false;
  m_pressPos = event->position().toPoint();
}

void TitleDragArea::mouseMoveEvent(QMouseEvent *event)
{
  if (!m_pressed || m_moveStarted || !(event->buttons() & Qt::LeftButton))
    return;
  if ((event->position().toPoint() - m_pressPos).manhattanLength() <
      QGuiApplication::styleHints()->startDragDistance()) // the desktop's own distance
    return;
  m_moveStarted = true; // one system move per press
  moveWindow(this, mapTo(window(), m_pressPos), mapToGlobal(m_pressPos), event->globalPosition().toPoint());
}

void TitleDragArea::mouseReleaseEvent(QMouseEvent *event)
{
  if (event->button() == Qt::LeftButton)
    m_pressed = false;
}

void TitleDragArea::mouseDoubleClickEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton)
    return QWidget::mouseDoubleClickEvent(event);
  m_pressed = false; // the second press of a double click starts no move
  toggleMaximized(this);
}

QPointF restoredWindowCorner(const QPointF &grab, const QSizeF &before, const QSizeF &after,
                             const QPointF &pointer)
{
  const double x = before.width() > 0 ? grab.x() * after.width() / before.width() : grab.x();
  return pointer - QPointF(qBound(0.0, x, after.width()), grab.y());
}

QFuture<void> TitleDragArea::moveWindow(QPointer<TitleDragArea> self, QPoint grab, QPoint press,
                                        QPoint pointer)
{
  try {
    WindowControl &control = self->m_control;
    const bool fullScreen = co_await control.isFullScreen();
    if (!self || fullScreen)
      co_return;
    const QRectF before = co_await control.getBounds();
    QPointF corner = before.topLeft() + QPointF(pointer - press);
    const bool maximized = co_await control.isMaximized();
    if (maximized) {
      // A maximised window comes back to its own size under the pointer, the
      // point grabbed at the same fraction of its width, as Windows does.
      co_await control.unmaximize();
      const QSizeF after = (co_await control.getBounds()).size();
      corner = restoredWindowCorner(QPointF(grab), before.size(), after, QPointF(pointer));
    }
    if (!self)
      co_return;
    // The pointer went some way before the move began: the window catches
    // up, so the point grabbed stays under the pointer.
    if (corner != before.topLeft())
      co_await control.setBounds({.x = corner.x(), .y = corner.y()});
    if (self)
      co_await control.startDragging();
  } catch (...) {
  }
}

QFuture<void> TitleDragArea::toggleMaximized(QPointer<TitleDragArea> self)
{
  try {
    WindowControl &control = self->m_control;
    const bool maximized = co_await control.isMaximized();
    if (!self)
      co_return;
    if (maximized)
      co_await control.unmaximize();
    else
      co_await control.maximize();
  } catch (...) {
  }
}
