#include "ui/app/run_app.h"

#include "core/file_writes.h"
#include "settings/settings.h"
#include "ui/app/close_request.h"
#include "ui/app/main_window.h"

#include <QApplication>

#include <memory>

int runApp(const QStringList &arguments)
{
  prepareApplication();
  auto window = std::make_unique<MainWindow>(arguments);
  if (!window->isValid())
    return 1;
  closeOnTerminationRequest(window->window());
  const int code = QApplication::exec();
  // The window is closed: the process ends now, whatever still runs. Child
  // processes are killed and their files removed; what writes files the
  // user keeps (settings, rotations, moves to the trash, thumbnail cache
  // entries) is waited for; decodes and scalings, which only read, are not:
  // the window, the pools and the application are never destroyed.
  window->endChildProcesses();
  Settings::instance().waitForPendingSaves(); // a change made just before closing still reaches the file
  (void)window.release();
  endProcessNow(code);
}
