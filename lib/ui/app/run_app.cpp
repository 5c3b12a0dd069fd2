#include "ui/app/run_app.h"

#include "core/async.h"
#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "services/services.h"
#include "services/shell/shell_operations.h"
#include "services/thumbnails/thumbnail_cache.h"
#include "services/thumbnails/thumbnail_provider.h"
#include "services/dialogs/file_dialogs.h"
#include "settings/settings.h"
#include "startup/startup.h"
#include "ui/app/zalb_app.h"
#include "ui/platform/frameless_edges.h"
#include "ui/platform/qt_window_control.h"
#include "ui/style/app_style.h"
#include "ui/viewer/viewer_home.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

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
  // The program's services, made once and handed down from the root. The
  // converter starts its worker only when a converted format is first asked for.
  const std::unique_ptr<WicConverter> converter = WicConverter::forThisProgram();
  ImageLoader images;
  // Pictures are first decoded fitted to the screen (device pixels).
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    images.setDisplayBox((QSizeF(screen->size()) * screen->devicePixelRatio()).toSize());
  ThumbnailCache diskThumbnails;
  ThumbnailProvider thumbnails(images, diskThumbnails);
  const Services services{settings,   control,       *converter,         images,
                          thumbnails, systemShell(), systemFileDialogs()};

  QPointer<ZalbApp> root;
  startUp(control, screens, arguments, [&](const std::optional<QString> &startupPath) {
    root = new ZalbApp(startupPath, services, &window);
    addViewerHome(*root);
    window.layout()->addWidget(root);
  });

  const int code = QApplication::exec();
  delete root; // before the services it holds

  settings.waitForPendingSaves(); // a change made just before closing still reaches the file
  // File operations still under way (a rotation being written, a move to the
  // trash) end while the application object that delivers their results exists.
  QThreadPool::globalInstance()->waitForDone();
  return code;
}
