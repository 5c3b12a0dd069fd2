/*
 * Lays out three caption buttons and passes their clicks as requests to the window control,
 * reached through the follower. A click changes nothing on the buttons themselves: when the
 * follower reports a new maximised state, refresh() redraws them. The same refresh() runs on a
 * settings change, so glyph, tooltips and accessible texts are set in one place.
 */
#include "ui/chrome/window_buttons.h"

#include "platform/window_control.h"
#include "settings/settings.h"
#include "ui/chrome/caption_button.h"
#include "viewer/window_maximized_follower.h"

#include <QHBoxLayout>

// The follower and the buttons are children of this widget, which deletes them with itself; the
// raw pointers stay valid for its whole life.
WindowButtons::WindowButtons(WindowControl &control, Settings &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_follower(new MaximizedFollower(control, this))
{
  setObjectName(QStringLiteral("window-buttons"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_minimize = new Caption(Caption::kMinimize, false, this);
  m_minimize->setObjectName(QStringLiteral("caption-minimize"));
  m_maximize = new Caption(Caption::kMaximize, false, this);
  m_maximize->setObjectName(QStringLiteral("caption-maximize"));
  m_close = new Caption(Caption::kClose, true, this);
  m_close->setObjectName(QStringLiteral("caption-close"));
  row->addWidget(m_minimize);
  row->addWidget(m_maximize);
  row->addWidget(m_close);

  // Requests are not awaited: the window's events tell what happened.
  connect(m_minimize, &QAbstractButton::clicked, this, [this] { m_follower->control().minimize(); });
  // The state is read inside the lambda at each click, so one connection serves both directions
  // and needs no rewiring when the window changes.
  connect(m_maximize, &QAbstractButton::clicked, this, [this] {
    if (m_follower->maximized())
      m_follower->control().unmaximize();
    else
      m_follower->control().maximize();
  });
  connect(m_close, &QAbstractButton::clicked, this, [this] { m_follower->control().close(); });
  connect(m_follower, &MaximizedFollower::maximizedChanged, this, &WindowButtons::refresh);
  connect(&settings, &Settings::changed, this, &WindowButtons::refresh);
  refresh();
}

// Safe to call repeatedly: it reads the current state and language and overwrites every text that
// depends on them.
void WindowButtons::refresh()
{
  const bool maximized = m_follower->maximized();
  m_minimize->setToolTip(frEn(m_settings, QStringLiteral("Réduire"), QStringLiteral("Minimize")));
  // The glyph shows what a click would do, not the present state: a maximised window gets
  // kRestore, with the tooltip "Restore" to match.
  m_maximize->setGlyph(maximized ? Caption::kRestore : Caption::kMaximize);
  m_maximize->setToolTip(maximized
                             ? frEn(m_settings, QStringLiteral("Restaurer"), QStringLiteral("Restore"))
                             : frEn(m_settings, QStringLiteral("Agrandir"), QStringLiteral("Maximize")));
  m_close->setToolTip(frEn(m_settings, QStringLiteral("Fermer"), QStringLiteral("Close")));
  // Must come after all three tooltips are set, since each name is copied from its button's
  // tooltip; run earlier, it would keep the previous language or state.
  for (Caption *caption : {m_minimize, m_maximize, m_close})
    caption->setAccessibleName(caption->toolTip());
  m_minimize->setAccessibleDescription(frEn(m_settings,
                                            QStringLiteral("Réduit la fenêtre dans la barre des tâches"),
                                            QStringLiteral("Minimizes the window to the taskbar")));
  m_maximize->setAccessibleDescription(
      maximized ? frEn(m_settings, QStringLiteral("Rend à la fenêtre sa taille d'avant"),
                       QStringLiteral("Gives the window back its earlier size"))
                : frEn(m_settings, QStringLiteral("Agrandit la fenêtre à tout l'écran"),
                       QStringLiteral("Makes the window fill the screen")));
  m_close->setAccessibleDescription(
      frEn(m_settings, QStringLiteral("Ferme le logiciel"), QStringLiteral("Closes the program")));
}
