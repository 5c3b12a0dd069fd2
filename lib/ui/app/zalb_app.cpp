#include "ui/app/zalb_app.h"

#include "settings/settings.h"
#include "ui/app/theme_fade.h"
#include "ui/style/app_style.h"

#include <QApplication>

ZalbApp::ZalbApp(std::optional<QString> startupPath, const Services &services, QWidget *parent)
    : QWidget(parent), m_startupPath(std::move(startupPath)), m_services(services),
      m_layout(new QVBoxLayout(this))
{
  setObjectName("zalb-app");
  setAutoFillBackground(true);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  m_dark = m_services.settings.dark();
  connect(&m_services.settings, &Settings::changed, this, &ZalbApp::applySettings);
}

void ZalbApp::applySettings()
{
  const bool dark = m_services.settings.dark();
  const auto change = [this] {
    applyTheme(*qApp, m_services.settings);
    Q_EMIT rethemed();
  };
  // Only a new theme fades; a language, a colour or the side column change
  // at once (the column's slide shows, with no picture of the old window over it).
  if (dark != m_dark) {
    m_dark = dark;
    fadeWindowChange(window(), change);
  } else {
    change();
  }
}
