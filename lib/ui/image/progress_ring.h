#pragma once
// The indeterminate circular progress indicator shown while a picture is on
// its way: a 22 x 22 square holding an arc of stroke 2 that turns and
// breathes. It stays shown with its parent and paints only while spinning:
// showing a widget costs a round trip to the window system (Qt asks where
// the pointer is), which a picture that is pending for an instant should
// not pay. It animates only while spinning and visible.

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
  void setSpinning(bool spinning);
  bool isSpinning() const { return m_spinning; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void followVisibility();

  QColor m_colour = Qt::white;
  bool m_spinning = false;
  QVariantAnimation *m_turn;
};
