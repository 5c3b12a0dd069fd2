#pragma once
// A circular button over a picture: black at 38 % holding a white icon of
// 30 with 8 of padding. No tooltip, no keyboard focus.

#include <QAbstractButton>

class RoundArrowButton : public QAbstractButton
{
  Q_OBJECT
public:
  static constexpr int kIconSize = 30;
  static constexpr int kPadding = 8;
  static constexpr int kDiameter = kIconSize + 2 * kPadding;

  RoundArrowButton(const QString &iconName, QWidget *parent = nullptr);
  QSize sizeHint() const override { return {kDiameter, kDiameter}; }

protected:
  void paintEvent(QPaintEvent *event) override;
  bool hitButton(const QPoint &pos) const override;

private:
  QString m_iconName;
};
