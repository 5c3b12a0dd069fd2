#pragma once
// The colour menu: a pop-up under the colour chip, 10 of padding and corners
// of radius 10, holding the accent grid. A choice applies at once and leaves
// it open; a click outside closes it (that click is not passed on, so a click
// on the colour chip closes it instead of reopening it).

#include <QWidget>

class Settings;
class AccentSwatches;

class ColourMenu : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kPadding = 10;
  static constexpr int kRadius = 10;

  ColourMenu(Settings &settings, QWidget *anchor);

  AccentSwatches *swatches() const { return m_swatches; }
  /// Shows it under the anchor, centred on it, kept on the anchor's screen.
  void popUp();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Settings &m_settings;
  QWidget *m_anchor;
  AccentSwatches *m_swatches;
};
