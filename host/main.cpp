// Process entry of QUELT ZALB: turns the command line into the argument list
// and hands over to the application logic.

#include "main/run_app.h"
#include "main/arguments.h"

#include <QApplication>

int main(int argc, char **argv)
{
  // Taken before QApplication strips the options it recognises.
  const QStringList arguments = argumentsFromArgv(argc, argv);
  QApplication application(argc, argv);
  return runApp(arguments);
}
