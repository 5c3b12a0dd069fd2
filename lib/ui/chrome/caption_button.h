#pragma once
// One caption button of the title bar: 46 x 42 with a white glyph of size 10
// centred, from "Segoe Fluent Icons", else "Segoe MDL2 Assets", else (where
// neither font exists) the same four glyphs drawn by hand. Hover shows white
// at 0.14, or red for the close button, at once; the cursor stays the arrow;
// the tooltip waits 800 ms, longer than the application's.

#include "ui/widgets/focus_button.h"
#include <QTimer>

class Caption : public FocusButton
{
  Q_OBJECT
public:
  static constexpr int kWidth = 46;
  static constexpr int kHeight = 42;
  static constexpr int kToolTipDelayMs = 800;
  static constexpr char32_t kMinimize = 0xE921;
  static constexpr char32_t kMaximize = 0xE922;
  static constexpr char32_t kRestore = 0xE923;
  static constexpr char32_t kClose = 0xE8BB;
  static constexpr QRgb kCloseHover = 0xFFE81123;

  Caption(char32_t glyph, bool isClose, QWidget *parent = nullptr);

  void setGlyph(char32_t glyph);
  char32_t glyph() const { return m_glyph; }
  bool isHovered() const { return m_hover; }
  /// The background while hovered (none otherwise).
  QColor hoverColour() const;

  /// The caption glyph font available here, or an empty string.
  static QString glyphFamily();

  QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
  qreal focusRingRadius() const override { return 2; }
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  char32_t m_glyph;
  bool m_isClose;
  bool m_hover = false;
  QTimer m_toolTipTimer;
};

/// Draws one of the four caption glyphs as lines in a size x size box
/// centred on centre (logical pixels; for systems without the caption
/// fonts), stroked in whole device pixels at the device pixel ratio scale.
void drawCaptionGlyph(QPainter &painter, char32_t glyph, const QPointF &centre, qreal size, qreal scale = 1);
