#include "ui/app/run_app.h"

#include "settings/settings.h"
#include "ui/app/main_window.h"

#include <QApplication>
#include <QThreadPool>

int runApp(const QStringList &arguments)
{
  prepareApplication();
  int code = 0;
  {
    MainWindow window(arguments);
    if (!window.isValid())
      return 1;
    code = QApplication::exec();
  }
  Settings::instance().waitForPendingSaves(); // a change made just before closing still reaches the file
  // File operations still under way (a rotation being written, a move to the
  // trash) end while the application object that delivers their results exists.
  QThreadPool::globalInstance()->waitForDone();
  return code;
}
