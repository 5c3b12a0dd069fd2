#pragma once
// A small button of the title bar's group showing only its content (an icon
// or a flag) centred in a box with corners of radius 6. Its label is only
// its tooltip. Background: white at 0.18 while hovered, else white at 0.22
// when selected, else none; border 1 wide, white at 0.54 when selected.
// Changes of background and border fade linearly over 120 ms.

#include "ui/widgets/focus_button.h"
#include <QColor>
#include <QVariantAnimation>

class Chip : public FocusButton
{
  Q_OBJECT
public:
  static constexpr int kWidth = 32;
  static constexpr int kHeight = 28;
  static constexpr int kFadeMs = 120;

  /// Takes content over and centres it.
  Chip(const QString &label, QWidget *content, QWidget *parent = nullptr);

  void setLabel(const QString &label) { setToolTip(label); }
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  bool isHovered() const { return m_hover; }
  QWidget *content() const { return m_content; }

  /// The colours the chip is fading to (or shows, once the fade is over).
  QColor targetBackground() const;
  QColor targetBorder() const;

  QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  void fadeToTarget();

  QWidget *m_content;
  bool m_selected = false;
  bool m_hover = false;
  QColor m_background; // shown now
  QColor m_border;
  QVariantAnimation m_fade;
  QColor m_fromBackground, m_fromBorder;
};
