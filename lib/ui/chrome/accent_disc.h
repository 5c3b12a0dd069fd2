#pragma once
// One accent colour as a round button: a flat disc (the settings dialog) or
// a diagonal gradient disc (the colour menu), with a ring and a white check
// mark around and on the current colour. A tap asks for that accent.

#include "ui/widgets/focus_button.h"
#include <QColor>

class AccentDisc : public FocusButton
{
  Q_OBJECT
public:
  struct Look
  {
    int diameter;
    qreal ringWidth;
    int checkSize;
    bool gradient; ///< mix(colour, white, 0.25) top-left to mix(colour, black, 0.2) bottom-right
    bool ink;      ///< a pressed shade clipped to the circle
  };
  static constexpr Look kDialogLook{38, 3, 20, false, true};
  static constexpr Look kMenuLook{34, 2.5, 16, true, false};

  AccentDisc(const QString &key, const QColor &colour, const Look &look, QWidget *parent = nullptr);

  QString key() const { return m_key; }
  /// Current shows the ring (in ringColour) and the check mark.
  void setCurrent(bool current, const QColor &ringColour);
  bool isCurrent() const { return m_current; }

  QSize sizeHint() const override { return {m_look.diameter, m_look.diameter}; }

protected:
  qreal focusRingRadius() const override { return width() / 2.0; }
  void paintEvent(QPaintEvent *event) override;
  bool hitButton(const QPoint &pos) const override;

private:
  QString m_key;
  QColor m_colour;
  Look m_look;
  bool m_current = false;
  QColor m_ring;
};
