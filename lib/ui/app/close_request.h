#pragma once
// A request to end the program from outside its window (on Linux, SIGTERM or
// SIGINT: a session ending, `kill`, Ctrl+C in the terminal) closes the
// window as its close button does, so the program ends the same way.

class QWidget;

/// Closes window on such a request. Once per process.
void closeOnTerminationRequest(QWidget &window);
