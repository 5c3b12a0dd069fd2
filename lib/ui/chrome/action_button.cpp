/*
 * Draws the title bar's main button by hand: stadium, hover or pressed shade, icon, label. The
 * owner passes icon, text and colour together through set. sizeHint and paintEvent rely on the
 * same paddings and the same labelFont, so a change to one layout must be made in both or the
 * label no longer fits.
 */
#include "ui/chrome/action_button.h"

#include "ui/widgets/svg_icon.h"

#include <QPainter>

namespace {
constexpr int kPadding = 14;
constexpr int kIconSize = 18;
constexpr int kGap = 8;
} // namespace

ActionButton::ActionButton(QWidget *parent) : FocusButton(parent)
{
  setObjectName(QStringLiteral("title-action"));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActionButton::set(const QString &iconName, const QString &label, const QColor &foreground)
{
  m_iconName = iconName;
  m_foreground = foreground;
  setText(label);
  // With a fixed size policy the layout gives exactly the hint's width, so it must be told that a
  // new label changed the hint.
  updateGeometry();
  update();
}

QFont ActionButton::labelFont() const
{
  QFont f = font();
  f.setPixelSize(14);
  f.setWeight(QFont::Bold);
  return f;
}

// A label 60 wide gives 14 + 18 + 8 + 60 + 14 = 114.
QSize ActionButton::sizeHint() const
{
  return {kPadding + kIconSize + kGap + QFontMetrics(labelFont()).horizontalAdvance(text()) + kPadding,
          kHeight};
}

void ActionButton::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  if (m_hover || isDown()) {
    QColor overlay = m_foreground;
    // Pressed wins over hovered, as both usually hold during a click.
    overlay.setAlphaF(isDown() ? 0.12 : 0.08);
    painter.setBrush(overlay);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }
  painter.drawPixmap(kPadding, (height() - kIconSize) / 2,
                     SvgIcon::pixmap(m_iconName, kIconSize, m_foreground, devicePixelRatioF()));
  painter.setFont(labelFont());
  painter.setPen(m_foreground);
  painter.drawText(QRect(kPadding + kIconSize + kGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
}

void ActionButton::enterEvent(QEnterEvent *event)
{
  m_hover = true;
  update();
  FocusButton::enterEvent(event);
}

void ActionButton::leaveEvent(QEvent *event)
{
  m_hover = false;
  update();
  FocusButton::leaveEvent(event);
}
