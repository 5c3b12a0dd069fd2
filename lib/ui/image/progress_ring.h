#pragma once
// The indeterminate circular progress indicator shown while a picture is on
// its way: a 22 x 22 square holding an arc of stroke 2 that turns and
// breathes. It animates only while visible.

#include <QColor>
#include <QWidget>

class QVariantAnimation;

class ProgressRing : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kSize = 22;
  static constexpr qreal kStroke = 2.0;

  explicit ProgressRing(QWidget *parent = nullptr);
  void setColour(const QColor &colour);

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  QColor m_colour = Qt::white;
  QVariantAnimation *m_turn;
};
