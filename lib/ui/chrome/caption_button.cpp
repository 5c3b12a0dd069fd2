#include "ui/chrome/caption_button.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr qreal kGlyphSize = 10;
}

Caption::Caption(char32_t glyph, bool isClose, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_isClose(isClose)
{
  setFixedSize(kWidth, kHeight);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  m_toolTipTimer.setSingleShot(true);
  m_toolTipTimer.setInterval(kToolTipDelayMs);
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

bool Caption::event(QEvent *event)
{
  // The application's tooltip delay is shorter: this button keeps its own.
  if (event->type() == QEvent::ToolTip)
    return true;
  return QAbstractButton::event(event);
}

void Caption::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  if (m_hover)
    painter.fillRect(rect(), hoverColour());
  painter.setRenderHint(QPainter::Antialiasing);
  const QString family = glyphFamily();
  if (family.isEmpty()) {
    // Crisp one-pixel lines, as the caption fonts draw them at this size.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1));
    drawCaptionGlyph(painter, m_glyph, QRectF(rect()).center(), kGlyphSize);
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
  QAbstractButton::enterEvent(event);
}

void Caption::leaveEvent(QEvent *event)
{
  m_hover = false;
  update();
  m_toolTipTimer.stop();
  QToolTip::hideText();
  QAbstractButton::leaveEvent(event);
}

void drawCaptionGlyph(QPainter &painter, char32_t glyph, const QPointF &centre, qreal size)
{
  // Lines sit on pixel centres, so a 1-wide pen covers whole pixels.
  const qreal left = std::floor(centre.x() - size / 2) + 0.5;
  const qreal top = std::floor(centre.y() - size / 2) + 0.5;
  const qreal s = size - 1;
  painter.setBrush(Qt::NoBrush);
  switch (glyph) {
  case Caption::kMinimize:
    painter.drawLine(QPointF(left, top + s / 2), QPointF(left + s, top + s / 2));
    break;
  case Caption::kMaximize: painter.drawRect(QRectF(left, top, s, s)); break;
  case Caption::kRestore: {
    const qreal back = 2; // the window behind, up and to the right
    painter.drawRect(QRectF(left, top + back, s - back, s - back));
    painter.drawPolyline(
        QPolygonF({QPointF(left + back, top + back), QPointF(left + back, top), QPointF(left + s, top),
                   QPointF(left + s, top + s - back), QPointF(left + s - back, top + s - back)}));
    break;
  }
  case Caption::kClose:
    painter.drawLine(QPointF(left, top), QPointF(left + s, top + s));
    painter.drawLine(QPointF(left + s, top), QPointF(left, top + s));
    break;
  default: break;
  }
}
