#pragma once
// The two language flags, painted from their geometry into any box (the
// title bar shows them at 22 x 15), anti-aliased, and the small widget that
// holds one: clipped to a rounded rectangle of radius 2, drawn at full
// opacity for the current language and at 0.55 otherwise.

#include <QPainter>
#include <QWidget>

/// Three vertical stripes, blue, white, red; each runs half a pixel into
/// its right neighbour, which paints over it, so no seam shows.
void paintFrFlag(QPainter &painter, const QRectF &box);
/// Navy field, white and red diagonals, white and red crosses; every width
/// is a fraction of the height.
void paintUkFlag(QPainter &painter, const QRectF &box);

class FlagView : public QWidget
{
  Q_OBJECT
public:
  enum class Flag { French, British };
  static constexpr int kWidth = 22;
  static constexpr int kHeight = 15;
  static constexpr qreal kDimmedOpacity = 0.55;

  FlagView(Flag flag, QWidget *parent = nullptr);
  /// Full opacity when current, else kDimmedOpacity.
  void setCurrent(bool current);
  bool isCurrent() const { return m_current; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Flag m_flag;
  bool m_current = true;
};
