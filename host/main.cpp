// Process entry of QUELT ZALB: turns the command line into the argument list
// and hands over to the application logic.

#include "startup/arguments.h"
#include "ui/app/run_app.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
  // Output goes to the console the program was started from, if any.
  AttachConsole(ATTACH_PARENT_PROCESS);
  QApplication application(argc, argv);
  // Qt splits the UTF-16 command line with the system's rule; the first
  // element is the program's path.
  QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty())
    arguments.removeFirst();
#else
  // Taken before QApplication strips the options it recognises.
  const QStringList arguments = argumentsFromArgv(argc, argv);
  QApplication application(argc, argv);
#endif
  return runApp(arguments);
}
