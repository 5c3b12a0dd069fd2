#pragma once
// The picture button at the bottom of the side column that opens the suite
// catalogue: "assets/apps/button.png" (or button_en.png), as wide as it is
// given, corners of radius 8, a red shadow below (alpha 0.3, blur 10; on
// hover alpha 0.55, blur 18, at once) and a scale of 1.03 on hover that
// eases over 140 ms. A missing picture leaves an empty button.

#include "ui/widgets/focus_button.h"
#include <QPixmap>
#include <QVariantAnimation>

class ScaledShadowEffect;

class AppsButton : public FocusButton
{
  Q_OBJECT
public:
  static constexpr int kScaleMs = 140;
  static constexpr qreal kHoverScale = 1.03;
  static constexpr QRgb kShadowRed = 0xFFE10600;

  AppsButton(const QString &appId, bool english, QWidget *parent = nullptr);

  void setEnglish(bool english);
  bool isEnglish() const { return m_english; }
  bool isHovered() const { return m_hover; }
  qreal scale() const;
  QColor shadowColour() const;
  qreal shadowBlur() const;
  /// The picture's resource path for the language.
  static QString picturePath(bool english);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

protected:
  qreal focusRingRadius() const override { return 8; }
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  void applyHover();

  QString m_appId;
  bool m_english;
  bool m_hover = false;
  QPixmap m_picture;
  ScaledShadowEffect *m_effect;
  QVariantAnimation m_scale;
};
