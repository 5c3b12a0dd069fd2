/*
 * Moves a chip's background and border towards the colours that its hover and selected flags call
 * for. A change of either flag goes through fadeToTarget, which takes the colours shown now as the
 * new start; m_fade then runs from 0 to 1 and the constructor's lambda mixes start and target at
 * each step. paintEvent reads only the colours shown, not the flags.
 */
#include "ui/chrome/chip.h"

#include "theme/color_mix.h"

#include <QPainter>

namespace {
// White with no alpha, so both ends of a fade share one colour and differ only in alpha;
// Qt::transparent would be black.
const QColor kTransparentWhite = QColor(255, 255, 255, 0);
constexpr qreal kRadius = 6;
} // namespace

Chip::Chip(const QString &label, QWidget *content, QWidget *parent)
    : FocusButton(parent), m_content(content), m_background(kTransparentWhite), m_border(kTransparentWhite)
{
  setToolTip(label);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  if (m_content) {
    m_content->setParent(this);
    // Lets clicks and hover on the icon or flag reach the chip beneath it.
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  m_fade.setDuration(kFadeMs);
  m_fade.setEasingCurve(QEasingCurve::Linear);
  m_fade.setStartValue(0.0);
  m_fade.setEndValue(1.0);
  connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    const double t = value.toDouble();
    m_background = mixColors(m_fromBackground, targetBackground(), t);
    m_border = mixColors(m_fromBorder, targetBorder(), t);
    update();
  });
}

// Hover is tested first, so a selected chip goes from 0.22 down to 0.18 under the mouse.
QColor Chip::targetBackground() const
{
  if (m_hover)
    return withAlpha(Qt::white, 0.18);
  return m_selected ? withAlpha(Qt::white, 0.22) : kTransparentWhite;
}

QColor Chip::targetBorder() const { return m_selected ? withAlpha(Qt::white, 0.54) : kTransparentWhite; }

void Chip::setSelected(bool selected)
{
  if (selected == m_selected)
    return;
  m_selected = selected;
  fadeToTarget();
}

void Chip::fadeToTarget()
{
  m_fade.stop();
  // Starting from the colours shown avoids a jump: leaving halfway through a fade from 0 to 0.18
  // starts the way back at about 0.09.
  m_fromBackground = m_background;
  m_fromBorder = m_border;
  if (!isVisible()) { // nothing to watch: land at once
    m_background = targetBackground();
    m_border = targetBorder();
    return;
  }
  m_fade.start();
}

void Chip::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The background fills inside the border's pixel ring, so neither tints the other.
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_background);
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
  if (m_border.alpha() > 0) {
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
  }
}

// Whole-number halves place a 22 x 15 flag in the 32 x 28 chip at (5, 6).
void Chip::resizeEvent(QResizeEvent *event)
{
  FocusButton::resizeEvent(event);
  if (m_content)
    m_content->move((width() - m_content->width()) / 2, (height() - m_content->height()) / 2);
}

void Chip::enterEvent(QEnterEvent *event)
{
  m_hover = true;
  fadeToTarget();
  FocusButton::enterEvent(event);
}

void Chip::leaveEvent(QEvent *event)
{
  m_hover = false;
  fadeToTarget();
  FocusButton::leaveEvent(event);
}
