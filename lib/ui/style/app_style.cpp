/*
 * Supplies the application's style and palette. AppStyle answers one style hint itself and passes
 * the others to Fusion, while applyTheme() can be called again after a settings change.
 */
#include "ui/style/app_style.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"

#include <QApplication>
#include <QStyleFactory>
#include <QToolTip>

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
  if (hint == SH_ToolTip_WakeUpDelay)
    return kToolTipWakeUpMs;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void applyTheme(QApplication &app, const Settings &settings)
{
  // An AppStyle already in place is kept, so repeated calls only replace the palettes.
  if (!qobject_cast<AppStyle *>(app.style()))
    app.setStyle(new AppStyle); // the application takes ownership
  const QPalette palette = paletteFor(appScheme(settings.color(), settings.dark()));
  app.setPalette(palette);
  QToolTip::setPalette(palette); // tooltips keep a palette of their own
}
