#include "ui/chrome/colour_menu.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/chrome/accent_swatches.h"

#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

ColourMenu::ColourMenu(Settings &settings, QWidget *anchor)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_settings(settings),
      m_anchor(anchor)
{
  setObjectName(QStringLiteral("colour-menu"));
  setAttribute(Qt::WA_NoMouseReplay);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  m_swatches = new AccentSwatches(settings, this);
  layout->addWidget(m_swatches);
  connect(&settings, &Settings::changed, this, qOverload<>(&QWidget::update));
}

void ColourMenu::popUp()
{
  adjustSize();
  QPoint at = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2 - width() / 2, m_anchor->height() + 6));
  if (QScreen *screen = m_anchor->screen()) {
    const QRect area = screen->availableGeometry();
    at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
  }
  move(at);
  show();
}

void ColourMenu::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = appScheme(m_settings.color(), m_settings.dark());
  painter.setPen(QPen(scheme.outlineVariant, 1));
  painter.setBrush(scheme.surfaceContainer);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
