#pragma once
// The program's window with everything in it: the frameless top-level
// window, its window control and edges, the services (made once, handed
// down), and the start-up sequence that shows it on the start-up path. The
// program (runApp) and the benchmarks build it the same way.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "platform/screen_query.h"
#include "services/services.h"

class FramelessEdges;
class QtWindowControl;
class ThumbnailCache;
class ThumbnailProvider;
class ViewerPage;
class ZalbApp;

/// What the process sets up once before any window: the application's name,
/// the settings read from disk, the theme, and how large buffers are
/// allocated. Needs a QApplication.
void prepareApplication();

class MainWindow
{
public:
  /// Builds the window and starts up on the arguments (the program's own
  /// argument list: program name first). The window shows itself; the
  /// converter starts its worker only when a converted format is asked for.
  explicit MainWindow(const QStringList &arguments);
  /// The root (and the pages holding the services) goes before the services.
  ~MainWindow();
  MainWindow(const MainWindow &) = delete;
  MainWindow &operator=(const MainWindow &) = delete;

  /// Kills the converter's child processes and removes what they were
  /// writing, at once (the converter goes; the event loop must not run
  /// again). For the end of the process.
  void endChildProcesses();

  /// False when the native window could not be made.
  bool isValid() const { return m_valid; }
  QWidget &window() { return m_window; }
  ZalbApp *root() const;
  /// The viewer page, once the root is built.
  ViewerPage *page() const { return m_page; }
  const Services &services() const { return *m_services; }

private:
  QWidget m_window;
  bool m_valid = false;
  std::unique_ptr<QtWindowControl> m_control;
  QtScreenQuery m_screens;
  std::unique_ptr<FramelessEdges> m_edges;
  std::unique_ptr<WicConverter> m_converter;
  std::unique_ptr<ImageLoader> m_images;
  std::unique_ptr<ThumbnailCache> m_diskThumbnails;
  std::unique_ptr<ThumbnailProvider> m_thumbnails;
  std::unique_ptr<Services> m_services;
  QPointer<ZalbApp> m_root;
  ViewerPage *m_page = nullptr;
};
