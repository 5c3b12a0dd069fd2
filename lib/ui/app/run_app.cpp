#include "ui/app/run_app.h"

#include "core/async.h"
#include "platform/screen_query.h"
#include "settings/settings.h"
#include "startup/startup.h"
#include "ui/app/zalb_app.h"
#include "ui/platform/frameless_edges.h"
#include "ui/platform/qt_window_control.h"
#include "ui/style/app_style.h"
#include "ui/viewer/viewer_home.h"

#include <QApplication>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QFuture<void> startUp(QWidget &window, WindowControl &control, ScreenQuery &screens,
                      const QStringList &arguments)
{
  co_await prepareWindow(control, screens);
  auto *root = new ZalbApp(chooseStartupPath(arguments), control, Settings::instance(), &window);
  addViewerHome(*root, root->startupPath(), control, Settings::instance());
  window.layout()->addWidget(root);
}

} // namespace

int runApp(const QStringList &arguments)
{
  QApplication::setApplicationName(kProductName);
  Settings &settings = Settings::instance();
  settings.load();
  applyTheme(*qApp, settings);

  QWidget window;
  window.setObjectName("main-window");
  window.setWindowTitle(kProductName);
  auto *layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  window.winId(); // creates the native window
  if (!window.windowHandle())
    return 1;

  QtWindowControl control(&window);
  QtScreenQuery screens;
  FramelessEdges edges(&window);
  startUp(window, control, screens, arguments);

  const int code = QApplication::exec();
  settings.waitForPendingSaves(); // a change made just before closing still reaches the file
  // Background decodes end while the application object still exists: their
  // results are delivered through it.
  QThreadPool::globalInstance()->waitForDone();
  return code;
}
