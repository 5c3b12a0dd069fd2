/*
 * Small widgets that draw themselves entirely in paintEvent from values given at construction.
 * Panel and ActionBox can be recoloured later: their setters store the colour and queue a repaint.
 * The two buttons build on FocusButton and report their corner radius through focusRingRadius(),
 * which has to match the radius used in painting.
 */
#pragma once
// The painted parts of the QUELT apps page: the rounded panels, an app's
// icon, the action box of an entry and the close button. Used by
// apps_page.cpp only.

#include "ui/chrome/tinted_icon.h"
#include "ui/widgets/focus_button.h"
#include "ui/widgets/resource_picture.h"
#include "ui/widgets/rounded_pixmap.h"
#include "ui/widgets/svg_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace apps_page_parts {

constexpr QRgb kRed = 0xFFE10600;
constexpr QRgb kDarkRed = 0xFF7A0A12;

/// Paints a rounded box in one colour (an entry), or the header's gradient
/// with only its top corners rounded.
class Panel : public QWidget
{
public:
  // With `header` set, `fill` is stored but not painted, because the gradient takes its place;
  // setFill() then changes nothing visible.
  Panel(QWidget *parent, QColor fill, qreal radius, bool header = false)
      : QWidget(parent), m_fill(fill), m_radius(radius), m_header(header)
  {
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF box(rect());
    QPainterPath path;
    if (m_header) {
      // The box is stretched down by one radius so that its lower corners curve below the widget,
      // and the intersection cuts that strip off. With height 60 and radius 16 the shape reaches
      // 76, the lower curves lie between 60 and 76, and the bottom edge at 60 stays square.
      path.addRoundedRect(box.adjusted(0, 0, 0, m_radius), m_radius, m_radius);
      QPainterPath cut;
      cut.addRect(box);
      path = path.intersected(cut);
      QLinearGradient gradient(box.topLeft(), box.topRight());
      gradient.setColorAt(0, QColor::fromRgba(kRed));
      gradient.setColorAt(1, QColor::fromRgba(kDarkRed));
      painter.setBrush(gradient);
    } else {
      path.addRoundedRect(box, m_radius, m_radius);
      painter.setBrush(m_fill);
    }
    painter.drawPath(path);
  }

public:
  void setFill(const QColor &fill)
  {
    m_fill = fill;
    update();
  }

private:
  QColor m_fill;
  qreal m_radius;
  bool m_header;
};

/// A program's icon at 54 x 54, corners of radius 10; empty when missing.
class AppIcon : public QWidget
{
public:
  AppIcon(const QString &id, QWidget *parent)
      : QWidget(parent), m_picture(resourcePicture(QStringLiteral(":/assets/apps/") + id + QStringLiteral(".png"), "png"))
  {
    setFixedSize(54, 54);
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    if (m_picture.isNull())
      return;
    QPainter painter(this);
    paintRoundedPixmap(painter, QRectF(rect()), m_picture, 10);
  }

private:
  QPixmap m_picture;
};

/// The entry's action: filled red (Download) or disabled outlined, radius 8.
class ActionBox : public FocusButton
{
public:
  // `filled` decides the look, the enabled state and the cursor together and has no setter, so
  // switching between the two forms takes a new box.
  ActionBox(const QString &name, const QString &icon, const QString &label, bool filled, QColor outline,
            QWidget *parent)
      : FocusButton(parent), m_icon(icon), m_filled(filled), m_outline(outline)
  {
    setObjectName(name);
    setText(label);
    setEnabled(filled);
    setCursor(filled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFixedSize(150, 18 + 2 * 14);
  }

protected:
  qreal focusRingRadius() const override { return 8; }
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor content = m_outline;
    if (m_filled) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor::fromRgba(kRed));
      painter.drawRoundedRect(QRectF(rect()), 8, 8);
      content = Qt::white;
    } else {
      content.setAlphaF(0.38); // disabled
      painter.setPen(QPen(content, 1));
      painter.setBrush(Qt::NoBrush);
      // A pen of width 1 is centred on its path, so the path moves in by half a pixel to keep the
      // whole line inside the widget.
      painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(m_filled ? QFont::Bold : QFont::Medium);
    painter.setFont(f);
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    // Icon (18), gap (8) and label are centred as one group: a label 70 wide makes 96, so the icon
    // starts at 27 and the text at 53. A label has to stay within 124 to fit the width of 150.
    const int left = (width() - (18 + 8 + textWidth)) / 2;
    painter.drawPixmap(left, (height() - 18) / 2, SvgIcon::pixmap(m_icon, 18, content, devicePixelRatioF()));
    painter.setPen(content);
    painter.drawText(QRect(left + 26, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

public:
  // Visible only on an unfilled box, since a filled one paints its content white.
  void setOutline(const QColor &outline)
  {
    m_outline = outline;
    update();
  }

private:
  QString m_icon;
  bool m_filled;
  QColor m_outline;
};

/// The header's round close button: a white close icon of 24.
class CloseButton : public FocusButton
{
public:
  using FocusButton::FocusButton;
  QSize sizeHint() const override { return {40, 40}; }

protected:
  qreal focusRingRadius() const override { return 20; }
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(255, 255, 255, 30));
      painter.drawEllipse(QRectF(rect()));
    }
    // (40 - 24) / 2 = 8 centres the icon, which holds only while the button is 40 x 40.
    painter.drawPixmap(8, 8,
                       SvgIcon::pixmap(QStringLiteral("close_round"), 24, Qt::white, devicePixelRatioF()));
  }
  // The hover disc depends on underMouse(), read only while painting, so entering and leaving must
  // each queue a repaint.
  void enterEvent(QEnterEvent *) override { update(); }
  void leaveEvent(QEvent *) override { update(); }
};

} // namespace apps_page_parts
