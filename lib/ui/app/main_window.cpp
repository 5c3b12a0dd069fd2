#include "ui/app/main_window.h"

#include "services/conversion/wic_converter.h"
#include "services/decode/image_limits.h"
#include "services/decode/image_loader.h"
#include "services/dialogs/file_dialogs.h"
#include "services/folders/image_extensions.h"
#include "services/shell/desktop_applications.h"
#include "services/shell/shell_operations.h"
#include "services/thumbnails/thumbnail_cache.h"
#include "services/thumbnails/thumbnail_provider.h"
#include "settings/settings.h"
#include "startup/startup.h"
#include "ui/app/zalb_app.h"
#include "ui/platform/frameless_edges.h"
#include "ui/platform/qt_window_control.h"
#include "ui/style/app_style.h"
#include "ui/viewer/viewer_home.h"
#include "ui/widgets/application_chooser_dialog.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void prepareApplication()
{
  // Before any thread decodes or turns a picture: every image reader reads it.
  raiseImageAllocationLimit();
#if defined(__GLIBC__)
  // Pictures are buffers of megabytes, made and dropped at every step on
  // several threads. Above a fixed 1 MiB they are mapped on their own and
  // handed back to the system when freed, instead of staying in the
  // threads' heaps (glibc's moving threshold would keep most of them).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  QApplication::setApplicationName(kProductName);
  Settings &settings = Settings::instance();
  settings.load();
  applyTheme(*qApp, settings);
}

namespace {

/// Starts the decode of the start-up picture at once, as the viewer will ask
/// for it (its display path, fitted to the screen, as the picture on screen):
/// the window is built meanwhile, and the viewer's own requests join it.
void decodeAhead(WicConverter &converter, ImageLoader &images, const std::optional<QString> &path)
{
  if (!path || !isImagePath(*path))
    return;
  const QFuture<std::optional<QString>> display = converter.displayPath(*path, ConversionPriority::Current);
  if (display.isFinished() && display.resultCount() > 0 && display.result())
    images.load(*display.result(), images.displaySize(), DecodePriority::Current);
}

} // namespace

MainWindow::MainWindow(const QStringList &arguments)
{
  // The start-up picture's decode goes first: the window takes about as long
  // to build as the picture to decode, and the first frame needs both.
  m_converter = WicConverter::forThisProgram();
  m_images = std::make_unique<ImageLoader>();
  // Pictures are first decoded fitted to the screen (device pixels).
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    m_images->setDisplayBox((QSizeF(screen->size()) * screen->devicePixelRatio()).toSize());
  const std::optional<QString> startupPath = chooseStartupPath(arguments);
  try {
    decodeAhead(*m_converter, *m_images, startupPath);
  } catch (...) {
    // The converter could not be set up: the viewer says so when it asks.
  }

  m_window.setObjectName("main-window");
  m_window.setWindowTitle(kProductName);
  auto *layout = new QVBoxLayout(&m_window);
  layout->setContentsMargins(0, 0, 0, 0);
  m_window.winId(); // creates the native window
  if (!m_window.windowHandle())
    return;
  m_valid = true;
  // "Open with" without a desktop portal asks inside this window.
  setApplicationChooser(applicationChooserOver(&m_window, Settings::instance()));

  m_control = std::make_unique<QtWindowControl>(&m_window);
  m_edges = std::make_unique<FramelessEdges>(&m_window);
  m_diskThumbnails = std::make_unique<ThumbnailCache>();
  m_thumbnails = std::make_unique<ThumbnailProvider>(*m_images, *m_diskThumbnails);
  m_thumbnails->attachConverter(*m_converter); // converted files: no shared entries, withdrawable
  m_services = std::make_unique<Services>(Services{Settings::instance(), *m_control, *m_converter, *m_images,
                                                   *m_thumbnails, systemShell(), systemFileDialogs()});

  startUpOn(*m_control, m_screens, startupPath, [this](const std::optional<QString> &startupPath) {
    m_root = new ZalbApp(startupPath, *m_services, &m_window);
    m_page = addViewerHome(*m_root);
    m_window.layout()->addWidget(m_root);
  });
}

MainWindow::~MainWindow() { delete m_root; }

void MainWindow::endChildProcesses() { m_converter.reset(); }

ZalbApp *MainWindow::root() const { return m_root; }
