#include "ui/app/zalb_app.h"

#include "ui/app/theme_fade.h"
#include "settings/settings.h"
#include "ui/style/app_style.h"

#include <QApplication>

ZalbApp::ZalbApp(std::optional<QString> startupPath, const Services &services, QWidget *parent)
    : QWidget(parent), m_startupPath(std::move(startupPath)), m_services(services), m_layout(new QVBoxLayout(this))
{
  setObjectName("zalb-app");
  setAutoFillBackground(true);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  connect(&m_services.settings, &Settings::changed, this, &ZalbApp::applySettings);
}

void ZalbApp::applySettings()
{
  fadeWindowChange(window(), [this] {
    applyTheme(*qApp, m_services.settings);
    Q_EMIT rethemed();
  });
}
