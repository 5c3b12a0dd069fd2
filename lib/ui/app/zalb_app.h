#pragma once
// The application root: holds the start-up path and the program's services
// (which it hands to its pages), turns the settings into the visual theme and
// re-themes the whole window at once whenever a setting changes, keeping
// every widget and its state; a change of theme fades over 200 ms.

#include "services/services.h"

#include <QVBoxLayout>
#include <QWidget>

#include <optional>

class ZalbApp : public QWidget
{
  Q_OBJECT
public:
  ZalbApp(std::optional<QString> startupPath, const Services &services, QWidget *parent = nullptr);

  /// The file or folder opened at start-up, if any.
  const std::optional<QString> &startupPath() const { return m_startupPath; }
  const Services &services() const { return m_services; }

  /// Where the home screen goes (it fills the root).
  QVBoxLayout *homeLayout() const { return m_layout; }

Q_SIGNALS:
  /// Emitted after the theme and language of a settings change are applied.
  void rethemed();

private:
  void applySettings();

  std::optional<QString> m_startupPath;
  Services m_services;
  QVBoxLayout *m_layout;
  bool m_dark; ///< the theme shown, to tell a theme change from other changes
};
