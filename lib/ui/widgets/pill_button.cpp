/*
 * Sizes and paints a pill-shaped button with a label and an optional icon. The look decides
 * whether a fill or an outline is drawn; the hover overlay and the content are common to all
 * looks. sizeHint() and paintEvent() use the same paddings and label font and must change
 * together, or the label no longer fits its button. The focus ring comes from the base class,
 * after paintEvent().
 */
#include "ui/widgets/pill_button.h"

#include "ui/widgets/svg_icon.h"

#include <QPainter>

namespace {
constexpr int kHeight = 40;
constexpr int kLeadPadding = 16; // before the icon
constexpr int kTrailPadding = 24;
constexpr int kIconGap = 8;

QFont labelFont(QFont font)
{
  font.setPixelSize(14);
  font.setWeight(QFont::Medium);
  return font;
}
} // namespace

PillButton::PillButton(Look look, const QString &iconName, int iconSize, QWidget *parent)
    : FocusButton(parent), m_look(look), m_iconName(iconName), m_iconSize(iconSize)
{
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setColours(const QColor &fill, const QColor &content)
{
  m_fill = fill;
  m_content = content;
  update();
}

QSize PillButton::sizeHint() const
{
  const int label = QFontMetrics(labelFont(font())).horizontalAdvance(text());
  // With an icon of 18 and a label 60 wide: 16 + 18 + 8 + 60 + 24 = 126; without an icon, 24 + 60
  // + 24 = 108.
  const int lead = m_iconName.isEmpty() ? kTrailPadding : kLeadPadding + m_iconSize + kIconGap;
  return {lead + label + kTrailPadding, kHeight};
}

void PillButton::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the 1-wide outline whole within the widget; at height 40 the box is
  // 39 high and the radius 19.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = box.height() / 2;
  const qreal dim = isEnabled() ? 1.0 : 0.38;

  painter.setPen(Qt::NoPen);
  if (m_look == Look::Filled) {
    QColor fill = m_fill;
    // A disabled fill fades further than the content, to 12 % against 38 %, so the label stays
    // readable on it.
    fill.setAlphaF(fill.alphaF() * (isEnabled() ? 1.0 : 0.12));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
  }
  if (isEnabled() && (m_hovered || isDown())) {
    // The overlay takes the content's colour and lies over the fill but under the icon and label.
    QColor overlay = m_content;
    overlay.setAlphaF(isDown() ? 0.12 : 0.08);
    painter.setBrush(overlay);
    painter.drawRoundedRect(box, radius, radius);
  }
  if (m_look == Look::Outlined) {
    QColor outline = m_content;
    // Gives 0.5 when enabled and 0.19 when disabled, whatever alpha the content colour has.
    outline.setAlphaF(0.5 * dim);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);
  }

  QColor content = m_content;
  content.setAlphaF(content.alphaF() * dim);
  int x = kTrailPadding;
  if (!m_iconName.isEmpty()) {
    x = kLeadPadding;
    painter.drawPixmap(x, (height() - m_iconSize) / 2,
                       SvgIcon::pixmap(m_iconName, m_iconSize, content, devicePixelRatioF()));
    x += m_iconSize + kIconGap;
  }
  painter.setFont(labelFont(font()));
  painter.setPen(content);
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void PillButton::enterEvent(QEnterEvent *event)
{
  m_hovered = true;
  update();
  FocusButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent *event)
{
  m_hovered = false;
  update();
  FocusButton::leaveEvent(event);
}
