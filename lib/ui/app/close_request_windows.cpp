#include "ui/app/close_request.h"

// Windows asks a program to end through its window (WM_CLOSE, WM_ENDSESSION),
// which Qt turns into the window's close already.
void closeOnTerminationRequest(QWidget &) {}
