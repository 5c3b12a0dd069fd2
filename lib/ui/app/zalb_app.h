#pragma once
// The application root: holds the start-up path, turns the settings into the
// visual theme and re-themes the whole window at once (with a short fade)
// whenever a setting changes, keeping every widget and its state.

#include "platform/window_control.h"

#include <QVBoxLayout>
#include <QWidget>

#include <optional>

class Settings;

class ZalbApp : public QWidget
{
  Q_OBJECT
public:
  ZalbApp(std::optional<QString> startupPath, WindowControl &window, Settings &settings,
          QWidget *parent = nullptr);

  /// The file or folder opened at start-up, if any.
  const std::optional<QString> &startupPath() const { return m_startupPath; }
  WindowControl &windowControl() const { return m_window; }

  /// Where the home screen goes (it fills the root).
  QVBoxLayout *homeLayout() const { return m_layout; }

Q_SIGNALS:
  /// Emitted after the theme and language of a settings change are applied.
  void rethemed();

private:
  void applySettings();

  std::optional<QString> m_startupPath;
  WindowControl &m_window;
  Settings &m_settings;
  QVBoxLayout *m_layout;
};
