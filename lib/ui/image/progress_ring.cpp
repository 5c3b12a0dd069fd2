#include "ui/image/progress_ring.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

ProgressRing::ProgressRing(QWidget *parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
{
  setObjectName(QStringLiteral("progress-ring"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(kSize, kSize);
  // One cycle of the arc's sweep and turn; the phase is all that paints.
  m_turn->setStartValue(0.0);
  m_turn->setEndValue(1.0);
  m_turn->setDuration(1400);
  m_turn->setLoopCount(-1);
  connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProgressRing::setColour(const QColor &colour)
{
  if (colour == m_colour)
    return;
  m_colour = colour;
  update();
}

void ProgressRing::setSpinning(bool spinning)
{
  if (spinning == m_spinning)
    return;
  m_spinning = spinning;
  followVisibility();
  update();
}

void ProgressRing::followVisibility()
{
  if (m_spinning && isVisible())
    m_turn->start();
  else
    m_turn->stop();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
  if (!m_spinning)
    return;
  const double phase = m_turn->currentValue().toDouble();
  // The arc grows from 10 to 270 degrees and shrinks back while the whole
  // ring turns one and a half times per cycle.
  const double sweep = 10 + 260 * (0.5 - 0.5 * std::cos(phase * 2 * M_PI));
  const double start = -phase * 540 - sweep / 2;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(m_colour, kStroke, Qt::SolidLine, Qt::RoundCap));
  const QRectF circle = QRectF(rect()).adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
  painter.drawArc(circle, int(start * 16), int(sweep * 16));
}

void ProgressRing::showEvent(QShowEvent *) { followVisibility(); }

void ProgressRing::hideEvent(QHideEvent *) { m_turn->stop(); }
