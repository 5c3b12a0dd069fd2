/*
 * Shows the accent grid in a frameless pop-up whose card is painted here in the theme's colours.
 * The owner creates it, calls popUp to size, place and show it, and can then call focusCurrent for
 * keyboard use. It deletes itself on closing, so a plain pointer to it must not be used after
 * that. On a settings change the grid refreshes itself and the card is only repainted.
 */
#include "ui/chrome/colour_menu.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/chrome/accent_disc.h"
#include "ui/chrome/accent_swatches.h"
#include "ui/platform/window_translucency.h"

#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

ColourMenu::ColourMenu(Settings &settings, QWidget *anchor)
    : ColourMenu(settings, anchor, popupCornersCanBeTransparent())
{
}

ColourMenu::ColourMenu(Settings &settings, QWidget *anchor, bool roundedCorners)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_settings(settings),
      m_anchor(anchor), m_radius(roundedCorners ? kRadius : 0)
{
  setObjectName(QStringLiteral("colour-menu"));
  setAccessibleName(frEn(settings, QStringLiteral("Couleur du logiciel"), QStringLiteral("App color")));
  setAttribute(Qt::WA_NoMouseReplay);
  // Where the window system cannot show the corners through, the card is
  // square and opaque: never black corners.
  if (roundedCorners)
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
  // The size has to be settled first, as the centring uses width(): a 200-wide grid with 10 of
  // padding makes 220, so under a 32-wide chip the menu starts 16 - 110 = 94 to its left.
  adjustSize();
  QPoint at = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2 - width() / 2, m_anchor->height() + 6));
  if (QScreen *screen = m_anchor->screen()) {
    const QRect area = screen->availableGeometry();
    // On a screen narrower than the menu the upper bound would fall below the lower one, which
    // qBound does not allow; the inner qMax then leaves the menu at the left edge.
    at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
  }
  move(at);
  show();
}

// Relies on the marks set by the grid's refresh; if no disc is current, the focus stays where it
// was.
void ColourMenu::focusCurrent()
{
  for (AccentDisc *disc : m_swatches->discs())
    if (disc->isCurrent())
      disc->setFocus(Qt::PopupFocusReason);
}

void ColourMenu::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = appScheme(m_settings.color(), m_settings.dark());
  painter.setPen(QPen(scheme.outlineVariant, 1));
  painter.setBrush(scheme.surfaceContainer);
  if (m_radius > 0)
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
  else
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
