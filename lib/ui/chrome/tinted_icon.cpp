/*
 * Draws one named icon in one colour at a fixed square size; set swaps name and colour together
 * and repaints only if either differs.
 */
#include "ui/chrome/tinted_icon.h"

#include "ui/widgets/svg_icon.h"

#include <QPainter>

TintedIcon::TintedIcon(const QString &name, int size, const QColor &colour, QWidget *parent)
    : QWidget(parent), m_name(name), m_size(size), m_colour(colour)
{
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TintedIcon::set(const QString &name, const QColor &colour)
{
  if (name == m_name && colour == m_colour)
    return;
  m_name = name;
  m_colour = colour;
  update();
}

void TintedIcon::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  // The ratio is read at each paint, so the icon follows a move to another screen.
  painter.drawPixmap(0, 0, SvgIcon::pixmap(m_name, m_size, m_colour, devicePixelRatioF()));
}
