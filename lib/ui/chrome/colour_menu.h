#pragma once
// The colour menu: a pop-up under the colour chip, 10 of padding and corners
// of radius 10 (square where the window system cannot make corners
// transparent: X11 without a compositing manager), holding the accent grid. A choice applies at once and
// leaves it open; a click outside closes it (that click is not passed on, so a click on the colour chip
// closes it instead of reopening it).

#include <QWidget>

class Settings;
class AccentSwatches;

class ColourMenu : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kPadding = 10;
  static constexpr int kRadius = 10;

  /// Rounded where the window system shows its corners through.
  ColourMenu(Settings &settings, QWidget *anchor);
  ColourMenu(Settings &settings, QWidget *anchor, bool roundedCorners);

  /// The card's corner radius: kRadius, or 0 (square) where corners cannot be transparent.
  qreal cornerRadius() const { return m_radius; }

  AccentSwatches *swatches() const { return m_swatches; }
  /// Shows it under the anchor, centred on it, kept on the anchor's screen.
  void popUp();
  /// Gives the keyboard to the disc of the current colour.
  void focusCurrent();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Settings &m_settings;
  QWidget *m_anchor;
  qreal m_radius;
  AccentSwatches *m_swatches;
};
