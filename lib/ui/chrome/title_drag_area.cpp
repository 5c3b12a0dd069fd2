#include "ui/chrome/title_drag_area.h"

#include "core/async.h"
#include "platform/window_control.h"
#include "ui/chrome/chrome_fonts.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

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

void TitleDragArea::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setPen(Qt::white);
  painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter, shownTitle());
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
  if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
    return;
  m_moveStarted = true; // one system move per press
  moveWindow(this);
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

QFuture<void> TitleDragArea::moveWindow(QPointer<TitleDragArea> self)
{
  try {
    WindowControl &control = self->m_control;
    const bool fullScreen = co_await control.isFullScreen();
    if (self && !fullScreen)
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
