#pragma once
// A rounded button with an optional leading icon and a label, in the three
// looks the screens use: filled, outlined, and text only.

#include "ui/widgets/focus_button.h"
#include <QColor>

class PillButton : public FocusButton
{
  Q_OBJECT
public:
  enum class Look { Filled, Outlined, Text };

  PillButton(Look look, const QString &iconName, int iconSize, QWidget *parent = nullptr);

  /// fill: the background of a filled button; content: label and icon (and
  /// the outline of an outlined button, drawn at 50 %).
  void setColours(const QColor &fill, const QColor &content);
  QColor contentColour() const { return m_content; }
  QColor fillColour() const { return m_fill; }

  QSize sizeHint() const override;

protected:
  qreal focusRingRadius() const override { return height() / 2.0; }
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  Look m_look;
  QString m_iconName;
  int m_iconSize;
  QColor m_fill = Qt::white;
  QColor m_content = Qt::black;
  bool m_hovered = false;
};
