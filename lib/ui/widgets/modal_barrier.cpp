/*
 * Lays a dimmed widget over a window and runs its life from open() to dismiss(). The subclass
 * fills the card first and then calls open(), which places the card, registers with the gate and
 * takes the focus. Escape and a press beside the card end in dismiss(), which restores the focus,
 * signals and schedules the deletion.
 */
#include "ui/widgets/modal_barrier.h"

#include "ui/widgets/modal_gate.h"

#include <QAbstractButton>
#include <QApplication>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

ModalBarrier::ModalBarrier(QWidget *window, const QColor &dim)
    : QWidget(window), m_dim(dim), m_card(new QWidget(this)), m_previousFocus(window->focusWidget())
{
  setFocusPolicy(Qt::StrongFocus);
  window->installEventFilter(this); // follows the window's size
  setGeometry(window->rect());
  hide(); // shown by open(), once the card is filled
}

void ModalBarrier::open()
{
  placeCard();
  ModalGate::hold(this);
  show();
  raise();
  setFocus(Qt::PopupFocusReason);
}

void ModalBarrier::setCardBackground(const QColor &colour, qreal radius)
{
  m_cardColour = colour;
  m_radius = radius;
  update();
}

void ModalBarrier::dismiss()
{
  // Guards against a second call before the deferred deletion, so dismissed() is emitted once.
  if (m_dismissed)
    return;
  m_dismissed = true;
  // Hidden before the focus moves back, since the gate holds the keyboard only for a visible
  // layer.
  hide();
  if (m_previousFocus)
    m_previousFocus->setFocus(Qt::PopupFocusReason);
  Q_EMIT dismissed();
  // Deferred, so that the click or key handler that led here can return first.
  deleteLater();
}

QRect ModalBarrier::cardGeometry() const
{
  // A hint of 500 x 300 in a layer of 400 x 600 gives a card of 400 x 300 at (0, 150).
  const QSize hint = m_card->sizeHint().boundedTo(size());
  return QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint);
}

void ModalBarrier::placeCard() { m_card->setGeometry(cardGeometry()); }

void ModalBarrier::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), m_dim);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_cardColour);
  painter.drawRoundedRect(QRectF(m_card->geometry()), m_radius, m_radius);
}

void ModalBarrier::resizeEvent(QResizeEvent *) { placeCard(); }

void ModalBarrier::mousePressEvent(QMouseEvent *event)
{
  if (!m_card->geometry().contains(event->position().toPoint()))
    dismiss();
}

void ModalBarrier::keyPressEvent(QKeyEvent *event)
{
  const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_Escape && held == Qt::NoModifier)
    dismiss();
  else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && held == Qt::NoModifier &&
           m_primary && m_primary->isEnabled())
    m_primary->click();
  // Every other key stops here: nothing behind the layer acts.
}

bool ModalBarrier::focusNextPrevChild(bool next)
{
  ModalGate::moveFocus(this, next); // round the layer's own controls only
  return true;
}

bool ModalBarrier::eventFilter(QObject *watched, QEvent *event)
{
  // The new geometry leads to resizeEvent(), which places the card again.
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}
