/*
 * Draws a picture button whose hover look comes from one graphics effect holding both the shadow
 * and the scale. Entering or leaving sets m_hover and calls applyHover(), which changes the shadow
 * directly and runs m_scale; the animation's values go to the effect, which then asks for a
 * repaint. setEnglish() picks the picture, whose proportions give the height for a width. A click
 * opens the catalogue page.
 */
#include "ui/quelt_apps/apps_button.h"

#include "ui/quelt_apps/apps_page.h"
#include "ui/widgets/resource_picture.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

/// A drop shadow that also scales the widget about its centre, so that the
/// grown button may reach past its own rectangle.
class ScaledShadowEffect : public QGraphicsDropShadowEffect
{
public:
  using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;

  void setScale(qreal scale)
  {
    m_scale = scale;
    // boundingRectFor() depends on m_scale, so Qt has to be told of the change; with the old area
    // the grown button could be cut off.
    updateBoundingRect();
    update();
  }
  qreal scale() const { return m_scale; }

  // Keeps the centre of the source fixed: at 1.03, an edge 100 pixels from it lands 103 away.
  // draw() puts the same transform on the painter, so change the two together.
  QRectF boundingRectFor(const QRectF &rect) const override
  {
    const QRectF shadowed = QGraphicsDropShadowEffect::boundingRectFor(rect);
    const QPointF c = rect.center();
    return QTransform()
        .translate(c.x(), c.y())
        .scale(m_scale, m_scale)
        .translate(-c.x(), -c.y())
        .mapRect(shadowed);
  }

protected:
  void draw(QPainter *painter) override
  {
    const QPointF c = sourceBoundingRect().center();
    painter->save();
    painter->translate(c);
    painter->scale(m_scale, m_scale);
    painter->translate(-c);
    QGraphicsDropShadowEffect::draw(painter);
    painter->restore();
  }

private:
  qreal m_scale = 1;
};

// m_english starts as the opposite of the wanted language, so that setEnglish() does not return
// early and loads the picture and texts. The effect must exist before applyHover(), which writes
// to it.
AppsButton::AppsButton(const QString &appId, bool english, QWidget *parent)
    : FocusButton(parent), m_appId(appId), m_english(!english)
{
  setObjectName(QStringLiteral("apps-button"));
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  m_effect = new ScaledShadowEffect(this);
  m_effect->setOffset(0, 4);
  setGraphicsEffect(m_effect);
  m_scale.setDuration(kScaleMs);
  m_scale.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&m_scale, &QVariantAnimation::valueChanged, this,
          [this](const QVariant &value) { m_effect->setScale(value.toDouble()); });
  connect(this, &QAbstractButton::clicked, this, [this] { showAppsPage(this, m_english); });
  setEnglish(english);
  applyHover();
}

QString AppsButton::picturePath(bool english)
{
  return english ? QStringLiteral(":/assets/apps/button_en.png") : QStringLiteral(":/assets/apps/button.png");
}

void AppsButton::setEnglish(bool english)
{
  if (english == m_english)
    return;
  m_english = english;
  m_picture = resourcePicture(picturePath(english), "png");
  setToolTip(english ? QStringLiteral("All QUELT apps") : QStringLiteral("Tous les logiciels QUELT"));
  setAccessibleName(toolTip());
  setAccessibleDescription(english ? QStringLiteral("Opens the catalogue of the QUELT apps")
                                   : QStringLiteral("Ouvre le catalogue des logiciels QUELT"));
  updateGeometry();
  update();
}

// Read from the effect: during the animation this is the scale reached so far, not the target.
qreal AppsButton::scale() const { return m_effect->scale(); }
QColor AppsButton::shadowColour() const { return m_effect->color(); }
qreal AppsButton::shadowBlur() const { return m_effect->blurRadius(); }

int AppsButton::heightForWidth(int width) const
{
  if (m_picture.isNull() || m_picture.width() == 0)
    return 0;
  // A picture of 432 by 120 at width 216 gives 216 * 120 / 432 = 60.
  return qRound(width * qreal(m_picture.height()) / m_picture.width());
}

QSize AppsButton::sizeHint() const { return {216, heightForWidth(216)}; }

void AppsButton::paintEvent(QPaintEvent *)
{
  if (m_picture.isNull())
    return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 8, 8);
  painter.setClipPath(clip);
  painter.drawPixmap(rect(), m_picture);
}

void AppsButton::enterEvent(QEnterEvent *event)
{
  m_hover = true;
  applyHover();
  FocusButton::enterEvent(event);
}

void AppsButton::leaveEvent(QEvent *event)
{
  m_hover = false;
  applyHover();
  FocusButton::leaveEvent(event);
}

void AppsButton::applyHover()
{
  QColor shadow = QColor::fromRgba(kShadowRed);
  shadow.setAlphaF(m_hover ? 0.55 : 0.3);
  m_effect->setColor(shadow);
  m_effect->setBlurRadius(m_hover ? 18 : 10);
  m_scale.stop();
  // Starting from the present scale avoids a jump when the pointer turns back midway: left at
  // 1.015, the button goes from 1.015 to 1.
  m_scale.setStartValue(m_effect->scale());
  m_scale.setEndValue(m_hover ? kHoverScale : 1.0);
  // A button not yet shown, as in the constructor, takes the final scale without animating.
  if (isVisible())
    m_scale.start();
  else
    m_effect->setScale(m_hover ? kHoverScale : 1.0);
}
