#pragma once
// The program's widget style and the theme applied to the whole application.

#include <QProxyStyle>

class QApplication;
class Settings;

/// Fusion with the program's behaviour: tooltips wake after 400 ms.
class AppStyle : public QProxyStyle
{
  Q_OBJECT
public:
  AppStyle();
  int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                QStyleHintReturn *returnData = nullptr) const override;
};

inline constexpr int kToolTipWakeUpMs = 400;

/// Installs AppStyle (once) and the palette of the current settings.
void applyTheme(QApplication &app, const Settings &settings);
