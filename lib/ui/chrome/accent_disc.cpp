/*
 * Paints one accent colour as a round button and takes clicks only inside the circle. Colour and
 * look are fixed at construction; the owner calls setCurrent when the settings change, which just
 * stores the state and asks for a repaint, and paintEvent then layers disc, pressed shade, ring
 * and check mark.
 */
#include "ui/chrome/accent_disc.h"

#include "theme/color_mix.h"
#include "ui/widgets/svg_icon.h"

#include <QPainter>
#include <QPainterPath>

AccentDisc::AccentDisc(const QString &key, const QColor &colour, const Look &look, QWidget *parent)
    : FocusButton(parent), m_key(key), m_colour(colour), m_look(look)
{
  setObjectName(QStringLiteral("accent-disc-") + key);
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
}

void AccentDisc::setCurrent(bool current, const QColor &ringColour)
{
  m_current = current;
  m_ring = ringColour;
  update();
}

// The widget is square, so its corners lie outside the disc: at a diameter of 38 the limit is 19
// from the centre, and a click at (0, 0), about 27 away, is refused.
bool AccentDisc::hitButton(const QPoint &pos) const
{
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  return d.x() * d.x() + d.y() * d.y() <= (width() / 2.0) * (width() / 2.0);
}

void AccentDisc::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  painter.setPen(Qt::NoPen);
  if (m_look.gradient) {
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, mixColors(m_colour, Qt::white, 0.25));
    gradient.setColorAt(1, mixColors(m_colour, Qt::black, 0.2));
    painter.setBrush(gradient);
  } else {
    painter.setBrush(m_colour);
  }
  painter.drawEllipse(box);
  if (m_look.ink && isDown()) {
    painter.setBrush(QColor(255, 255, 255, 50));
    painter.drawEllipse(box);
  }
  if (!m_current)
    return;
  // The ring lies inside the disc's edge.
  const qreal half = m_look.ringWidth / 2;
  painter.setPen(QPen(m_ring, m_look.ringWidth));
  painter.setBrush(Qt::NoBrush);
  // A pen straddles its path, so the ellipse shrinks by half the ring's width, 1.5 a side for a
  // ring of 3.
  painter.drawEllipse(box.adjusted(half, half, -half, -half));
  const int c = m_look.checkSize;
  painter.drawPixmap(QPointF((width() - c) / 2.0, (height() - c) / 2.0),
                     SvgIcon::pixmap(QStringLiteral("check_round"), c, Qt::white, devicePixelRatioF()));
}
