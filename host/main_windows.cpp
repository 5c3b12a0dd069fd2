// Process entry of QUELT ZALB on Windows: the console, COM as a
// single-threaded apartment for the whole run of the interface thread, the
// argument list from the UTF-16 command line, the frame theme, then the
// application logic. Its Win32 parts live in win32/ (tested under Wine);
// this file needs Qt for Windows and is not built on the Linux machines.

#include "frame_theme_filter_windows.h"
#include "ui/app/run_app.h"

#include "win32/arguments.h"
#include "win32/com_apartment.h"
#include "win32/console.h"

#include <QApplication>

int main(int argc, char **argv)
{
  win32::setUpConsole();
  const win32::ComApartment com; // before Qt starts; released after the loop

  // The system's splitting rule on the full UTF-16 command line; an element
  // that is not valid UTF-16 arrives as an empty string.
  QStringList arguments;
  for (const std::string &argument : win32::processArguments())
    arguments.append(QString::fromStdString(argument));

  int code = 0;
  {
    QApplication application(argc, argv);
    FrameThemeFilter frameTheme;
    frameTheme.install(application);
    code = runApp(arguments); // 1 when the window cannot be created, 0 once it is closed
  }
  return code;
}
