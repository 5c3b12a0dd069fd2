#pragma once
// The window chrome around the viewer page: the title bar above the toolbar
// and the side column left of the image area. In full screen neither
// exists; leaving full screen builds both anew (the caption buttons register
// and ask again, the column comes back in the state its setting has then).
// The title is the current file's name, or "Visionneuse d'images" / "Image
// viewer"; the main action opens an image, the settings chip the dialog.

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class ViewerPage;
class Settings;
class WindowControl;
class TitleBar;
class SideBarFrame;

class ViewerFrame : public QObject
{
  Q_OBJECT
public:
  /// Frames page (and lives as long as it).
  ViewerFrame(ViewerPage &page, Settings &settings, WindowControl &control);

  TitleBar *titleBar() const;
  SideBarFrame *sideBar() const;

  void refresh();

private:
  ViewerPage &m_page;
  Settings &m_settings;
  WindowControl &m_control;
  QPointer<TitleBar> m_titleBar;
  QPointer<SideBarFrame> m_sideBar;
};

/// The title for the current image path, or the viewer's name without one.
QString viewerFrameTitle(const std::optional<QString> &current, bool french);
