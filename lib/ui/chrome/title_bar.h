#pragma once
// The window's own title bar, 42 high on the accent's title gradient, left
// to right: the logo, "QUELT ZALB", the drag area with the title, the group
// of chips (French, English | colour, theme, settings), the main action and
// the caption buttons. It reads the settings and follows every change at
// once; it keeps no state of its own beyond the colour menu it opened.

#include "ui/chrome/colour_menu.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ActionButton;
class Chip;
class FlagView;
class QLabel;
class Settings;
class TintedIcon;
class TitleDragArea;
class WindowButtons;
class WindowControl;

class TitleBar : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kHeight = 42;

  TitleBar(WindowControl &control, Settings &settings, QWidget *parent = nullptr);

  void setTitle(const QString &title);
  /// The main action's icon (an icon name of assets/icons/) and label.
  void setAction(const QString &iconName, const QString &label);

  TitleDragArea *dragArea() const { return m_dragArea; }
  WindowButtons *windowButtons() const { return m_windowButtons; }
  /// The open colour menu, or null.
  ColourMenu *colourMenu() const { return m_colourMenu; }

  /// Opens the colour menu when it is closed, closes it when it is open.
  void toggleColourMenu();
  void refresh();

Q_SIGNALS:
  void actionTriggered();
  void settingsRequested();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Chip *addChip(const QString &name, QWidget *content);

  Settings &m_settings;
  QWidget *m_logo;
  QLabel *m_name;
  TitleDragArea *m_dragArea;
  FlagView *m_frFlag;
  FlagView *m_ukFlag;
  Chip *m_french;
  Chip *m_english;
  Chip *m_colour;
  Chip *m_theme;
  Chip *m_settingsChip;
  TintedIcon *m_themeIcon;
  ActionButton *m_action;
  WindowButtons *m_windowButtons;
  QPointer<ColourMenu> m_colourMenu;
  QString m_actionIcon;
};
