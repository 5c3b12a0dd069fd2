/*
 * Paints a round button in two layers, a faint disc while it is hovered or pressed and then the
 * icon, both in the one colour. Enter and leave events keep the hover flag and ask for the
 * repaint.
 */
#include "ui/widgets/icon_button.h"

#include "ui/widgets/svg_icon.h"

#include <QPainter>

namespace {
constexpr int kIconSize = 24;
}

IconButton::IconButton(const QString &iconName, QWidget *parent)
    : QAbstractButton(parent), m_iconName(iconName)
{
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void IconButton::setIconName(const QString &name)
{
  if (name == m_iconName)
    return;
  m_iconName = name;
  update();
}

void IconButton::setColour(const QColor &colour)
{
  if (colour == m_colour)
    return;
  m_colour = colour;
  update();
}

void IconButton::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isEnabled() && (m_hovered || isDown())) {
    QColor overlay = m_colour;
    // Pressed wins over hovered, and a disabled button gets no disc at all.
    overlay.setAlphaF(isDown() ? 0.12 : 0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlay);
    painter.drawEllipse(rect());
  }
  QColor tint = m_colour;
  // Scales the colour's own alpha, so a colour at 0.5 is drawn at 0.19 when disabled.
  if (!isEnabled())
    tint.setAlphaF(tint.alphaF() * 0.38);
  const QPixmap icon = SvgIcon::pixmap(m_iconName, kIconSize, tint, devicePixelRatioF());
  // Centred: a 40 wide button leaves 8 on each side.
  painter.drawPixmap((width() - kIconSize) / 2, (height() - kIconSize) / 2, icon);
}

void IconButton::enterEvent(QEnterEvent *event)
{
  m_hovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event)
{
  m_hovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}
