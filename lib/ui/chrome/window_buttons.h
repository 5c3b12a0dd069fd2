#pragma once
// The three caption buttons at the right end of the title bar: minimise,
// maximise or restore, close. The middle one follows the window's maximised
// state through window events (see viewer/window_maximized_follower.h); its
// tap decides by the state known at the moment of the tap. Tooltips follow
// the language at once.

#include <QWidget>

class Caption;
class MaximizedFollower;
class Settings;
class WindowControl;

class WindowButtons : public QWidget
{
  Q_OBJECT
public:
  WindowButtons(WindowControl &control, Settings &settings, QWidget *parent = nullptr);

  MaximizedFollower &follower() const { return *m_follower; }
  void refresh();

private:
  Settings &m_settings;
  MaximizedFollower *m_follower;
  Caption *m_minimize;
  Caption *m_maximize;
  Caption *m_close;
};
