#pragma once
// The title bar's main action: a compact filled stadium, white, with an
// 18-px icon and a bold label in the accent colour, 14 of padding each side.

#include "ui/widgets/focus_button.h"
#include <QColor>

class ActionButton : public FocusButton
{
  Q_OBJECT
public:
  static constexpr int kHeight = 32;

  explicit ActionButton(QWidget *parent = nullptr);

  void set(const QString &iconName, const QString &label, const QColor &foreground);
  QString iconName() const { return m_iconName; }
  QColor foreground() const { return m_foreground; }

  QSize sizeHint() const override;

protected:
  qreal focusRingRadius() const override { return height() / 2.0; }
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  QFont labelFont() const;

  QString m_iconName;
  QColor m_foreground;
  bool m_hover = false;
};
