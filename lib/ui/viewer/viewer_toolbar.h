#pragma once
// The viewer's toolbar: open, open folder, previous and next, the
// information line, zoom, fit, rotations, save rotation, slideshow, full
// screen and the More menu. It reads the state and the settings in
// refresh(); its buttons call the state's operations.

#include <QWidget>

class ViewerPageState;
class Settings;
class IconButton;
class PillButton;
class InfoLineLabel;
class ViewerMoreMenu;

class ViewerToolbar : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kHeight = 48;
  static constexpr int kPadding = 8;

  ViewerToolbar(ViewerPageState &state, Settings &settings, QWidget *parent = nullptr);

  /// Enabling, icons, tooltips, the information line and colours from the
  /// state and the settings of now.
  void refresh();

  ViewerMoreMenu *moreMenu() const { return m_menu; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  IconButton *addButton(const QString &objectName, const QString &icon);

  ViewerPageState &m_state;
  Settings &m_settings;
  IconButton *m_open, *m_openFolder, *m_previous, *m_next;
  IconButton *m_zoomOut, *m_fit, *m_zoomIn, *m_rotateLeft, *m_rotateRight;
  IconButton *m_slideshow, *m_fullScreen, *m_more;
  QWidget *m_divider;
  PillButton *m_saveRotation;
  InfoLineLabel *m_info;
  ViewerMoreMenu *m_menu;
};
