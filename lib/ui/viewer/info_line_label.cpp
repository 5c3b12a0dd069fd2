#include "ui/viewer/info_line_label.h"

#include <QPainter>

InfoLineLabel::InfoLineLabel(QWidget *parent) : ElidedLabel(parent) {}

void InfoLineLabel::setParts(const QString &name, const QString &rest)
{
  m_name = name;
  m_rest = rest;
  setText(name + rest);
  update(); // the same line may be split differently
}

QString InfoLineLabel::shownName() const
{
  const int room = qMax(0, width() - fontMetrics().horizontalAdvance(m_rest));
  return fontMetrics().elidedText(m_name, Qt::ElideRight, room);
}

QString InfoLineLabel::shownLine() const { return shownName() + m_rest; }

void InfoLineLabel::paintEvent(QPaintEvent *)
{
  // Two runs of text: whatever direction the name has, it cannot reorder
  // the rest, and a cut name ends with the ellipsis right before the rest.
  QPainter painter(this);
  painter.setPen(colour());
  const QString name = shownName();
  const int nameWidth = fontMetrics().horizontalAdvance(name);
  painter.drawText(QRect(0, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
  painter.drawText(QRect(nameWidth, 0, qMax(0, width() - nameWidth), height()),
                   Qt::AlignLeft | Qt::AlignVCenter, m_rest);
}
