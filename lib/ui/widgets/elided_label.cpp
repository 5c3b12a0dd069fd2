/*
 * Draws one line of text cut to the widget's current width. The cut is worked out afresh at each
 * paint, so the setters only store a value and ask for a repaint, and a resize needs no state of
 * its own.
 */
#include "ui/widgets/elided_label.h"

#include <QPainter>

ElidedLabel::ElidedLabel(QWidget *parent) : QWidget(parent)
{
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
  // Setting the same text again costs no repaint.
  if (text == m_text)
    return;
  m_text = text;
  update();
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideRight, width()); }

void ElidedLabel::setColour(const QColor &colour)
{
  if (colour == m_colour)
    return;
  m_colour = colour;
  update();
}

QSize ElidedLabel::sizeHint() const
{
  return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

// It may shrink to nothing: the ellipsis takes over.
QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setPen(m_colour);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
