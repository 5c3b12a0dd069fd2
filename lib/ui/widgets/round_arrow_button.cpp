#include "ui/widgets/round_arrow_button.h"

#include "ui/widgets/svg_icon.h"

#include <QPainter>

RoundArrowButton::RoundArrowButton(const QString &iconName, QWidget *parent)
    : QAbstractButton(parent), m_iconName(iconName)
{
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void RoundArrowButton::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, isDown() ? 140 : 97)); // 38 %, a little deeper when pressed
  painter.drawEllipse(rect());
  painter.drawPixmap(kPadding, kPadding,
                     SvgIcon::pixmap(m_iconName, kIconSize, Qt::white, devicePixelRatioF()));
}

// Only the disc is the button: the corners of its square let clicks through.
bool RoundArrowButton::hitButton(const QPoint &pos) const
{
  const QPointF centre = QRectF(rect()).center();
  const QPointF d = QPointF(pos) - centre;
  return d.x() * d.x() + d.y() * d.y() <= (width() / 2.0) * (width() / 2.0);
}
