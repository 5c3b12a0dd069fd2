/*
 * Paints the two flags as plain shapes from back to front and wraps one of them in a widget that
 * adds the rounded clip and the dimming. The paint functions scale with the box they are given and
 * do not save the painter's state: paintUkFlag leaves it with no pen.
 */
#include "ui/chrome/flags.h"

#include <QPainterPath>

void paintFrFlag(QPainter &painter, const QRectF &box)
{
  static const QColor stripes[] = {QColor::fromRgba(0xFF0055A4), QColor::fromRgba(0xFFFFFFFF),
                                   QColor::fromRgba(0xFFEF4135)};
  const qreal w = box.width();
  // The last stripe also runs half a pixel past the box; FlagView's clip takes that off.
  for (int i = 0; i < 3; ++i)
    painter.fillRect(QRectF(box.left() + i * w / 3, box.top(), w / 3 + 0.5, box.height()), stripes[i]);
}

void paintUkFlag(QPainter &painter, const QRectF &box)
{
  const QColor navy = QColor::fromRgba(0xFF012169);
  const QColor red = QColor::fromRgba(0xFFC8102E);
  const qreal w = box.width();
  const qreal h = box.height();
  const qreal x = box.left();
  const qreal y = box.top();
  painter.fillRect(box, navy);

  const QLineF down(x, y, x + w, y + h);
  const QLineF up(x + w, y, x, y + h);
  // Pen widths follow the height: at 15, white is 3 wide and the red over it 1.2.
  painter.setPen(QPen(Qt::white, 0.2 * h, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(down);
  painter.drawLine(up);
  painter.setPen(QPen(red, 0.08 * h, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(down);
  painter.drawLine(up);
  painter.setPen(Qt::NoPen);

  const qreal cx = x + w / 2;
  // Both white bars come before both red ones, or the upright white bar would cut the level red
  // one. Red spans 0.4 to 0.6 of the height inside white's 0.33 to 0.67, which leaves a white edge
  // of 0.07, about 1 pixel at height 15.
  painter.fillRect(QRectF(x, y + 0.33 * h, w, 0.34 * h), Qt::white);
  painter.fillRect(QRectF(cx - 0.17 * h, y, 0.34 * h, h), Qt::white);
  painter.fillRect(QRectF(x, y + 0.4 * h, w, 0.2 * h), red);
  painter.fillRect(QRectF(cx - 0.1 * h, y, 0.2 * h, h), red);
}

FlagView::FlagView(Flag flag, QWidget *parent) : QWidget(parent), m_flag(flag)
{
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_TransparentForMouseEvents); // the chip around it takes the taps
}

void FlagView::setCurrent(bool current)
{
  if (current == m_current)
    return;
  m_current = current;
  update();
}

void FlagView::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(m_current ? 1.0 : kDimmedOpacity);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 2, 2);
  painter.setClipPath(clip);
  if (m_flag == Flag::French)
    paintFrFlag(painter, QRectF(rect()));
  else
    paintUkFlag(painter, QRectF(rect()));
}
