// Process entry of QUELT ZALB on Linux: turns the command line into the
// argument list and hands over to the application logic. (Windows has its
// own entry, main_windows.cpp.)

#include "startup/arguments.h"
#include "ui/app/run_app.h"

#include <QApplication>

int main(int argc, char **argv)
{
  // Taken before QApplication strips the options it recognises.
  const QStringList arguments = argumentsFromArgv(argc, argv);
  QApplication application(argc, argv);
  return runApp(arguments);
}
