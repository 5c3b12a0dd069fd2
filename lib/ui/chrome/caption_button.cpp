/*
 * Draws a caption button, from an icon font if one is installed and as lines otherwise, and runs
 * its own tooltip. Entering sets the hover state and starts a single-shot timer; leaving clears
 * the state and stops the timer, so the tooltip needs an unbroken stay. The glyph code serves both
 * ways of drawing: paintEvent gives it to the font or to drawCaptionGlyph.
 */
#include "ui/chrome/caption_button.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr qreal kGlyphSize = 10;
}

Caption::Caption(char32_t glyph, bool isClose, QWidget *parent)
    : FocusButton(parent), m_glyph(glyph), m_isClose(isClose)
{
  setFixedSize(kWidth, kHeight);
  setCursor(Qt::ArrowCursor);
  m_toolTipTimer.setSingleShot(true);
  m_toolTipTimer.setInterval(kToolTipDelayMs);
  // The text is read when the timer fires, so a tooltip changed during the wait appears with its
  // new text.
  connect(&m_toolTipTimer, &QTimer::timeout, this, [this] {
    if (m_hover && !toolTip().isEmpty())
      QToolTip::showText(QCursor::pos(), toolTip(), this);
  });
}

void Caption::setGlyph(char32_t glyph)
{
  if (glyph == m_glyph)
    return;
  m_glyph = glyph;
  update();
}

QColor Caption::hoverColour() const
{
  return m_isClose ? QColor::fromRgba(kCloseHover) : QColor(255, 255, 255, qRound(0.14 * 255));
}

// The search runs once, in order of preference, and its result is kept for the rest of the run,
// since paintEvent asks at each repaint.
QString Caption::glyphFamily()
{
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char *name : {"Segoe Fluent Icons", "Segoe MDL2 Assets"})
      if (families.contains(QLatin1String(name)))
        return QString::fromLatin1(name);
    return QString();
  }();
  return family;
}

// Returning true ends the event here, so the base class does not show the tooltip at the
// application's delay.
bool Caption::event(QEvent *event)
{
  // The application's tooltip delay is shorter: this button keeps its own.
  if (event->type() == QEvent::ToolTip)
    return true;
  return FocusButton::event(event);
}

void Caption::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  if (m_hover)
    painter.fillRect(rect(), hoverColour());
  painter.setRenderHint(QPainter::Antialiasing);
  const QString family = glyphFamily();
  if (family.isEmpty()) {
    // The ratio is that of the device the engine draws on, which under redirection need not be the
    // widget.
    drawCaptionGlyph(painter, m_glyph, QRectF(rect()).center(), kGlyphSize,
                     painter.paintEngine()->paintDevice()->devicePixelRatioF());
    return;
  }
  QFont font(family);
  font.setPixelSize(qRound(kGlyphSize));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&m_glyph, 1));
}

void Caption::enterEvent(QEnterEvent *event)
{
  m_hover = true;
  update();
  m_toolTipTimer.start();
  FocusButton::enterEvent(event);
}

void Caption::leaveEvent(QEvent *event)
{
  m_hover = false;
  update();
  m_toolTipTimer.stop();
  QToolTip::hideText();
  FocusButton::leaveEvent(event);
}

void drawCaptionGlyph(QPainter &painter, char32_t glyph, const QPointF &centre, qreal size, qreal scale)
{
  // Drawn in device pixels: the box is a whole number of them, the stroke as
  // many whole pixels as the scale gives (1 at 100 % and 150 %, 2 at 200 %),
  // and straight lines sit on pixel centres, so that every stroke is equally
  // crisp at any scale; the cross's diagonals are smoothed.
  painter.save();
  // Cancels the device's scaling, so one unit below is one device pixel; that is why centre and
  // size are multiplied by scale.
  painter.scale(1 / scale, 1 / scale);
  // Adding 0.25 makes the stroke thicken from .75 on: 1.5 gives 1, 1.75 gives 2. The minimum of 1
  // covers scales below 0.75.
  const int pen = qMax(1, int(std::floor(scale + 0.25)));
  const int box = qRound(size * scale);
  const qreal half = pen / 2.0;
  // Rounding puts the box's edge on a whole pixel and half moves the pen's centre inside it: at
  // scale 1, centre 23 and size 10, left is 18 + 0.5 and s is 9, so the strokes cover pixels 18 to
  // 27.
  const qreal left = std::round(centre.x() * scale - box / 2.0) + half;
  const qreal top = std::round(centre.y() * scale - box / 2.0) + half;
  const qreal s = box - pen;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setRenderHint(QPainter::Antialiasing, false);
  switch (glyph) {
  case Caption::kMinimize:
    // The floor keeps the line on a pixel centre: with s at 9 it goes 4 down, where 4.5 would land
    // between two pixels.
    painter.drawLine(QPointF(left, top + std::floor(s / 2)), QPointF(left + s, top + std::floor(s / 2)));
    break;
  case Caption::kMaximize: painter.drawRect(QRectF(left, top, s, s)); break;
  case Caption::kRestore: {
    const qreal back = std::round(2 * scale); // the window behind, up and to the right
    painter.drawRect(QRectF(left, top + back, s - back, s - back));
    // Only the part of the back window that the front one leaves visible, from the front's top
    // edge round to its right edge.
    painter.drawPolyline(
        QPolygonF({QPointF(left + back, top + back), QPointF(left + back, top), QPointF(left + s, top),
                   QPointF(left + s, top + s - back), QPointF(left + s - back, top + s - back)}));
    break;
  }
  case Caption::kClose: {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::white, pen * 1.1, Qt::SolidLine, Qt::FlatCap));
    // left and top are pen centres; taking half off again gives the box's outer corners for the
    // diagonals.
    const qreal l = left - half, t = top - half, r = left - half + box, b = top - half + box;
    painter.drawLine(QPointF(l, t), QPointF(r, b));
    painter.drawLine(QPointF(r, t), QPointF(l, b));
    break;
  }
  default: break;
  }
  painter.restore();
}
