#include "ui/app/close_request.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_wakeUp[2] = {-1, -1};

// A signal handler may only write to a pipe; the event loop reads it.
void onTerminationSignal(int)
{
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_wakeUp[1], &byte, 1);
}

} // namespace

void closeOnTerminationRequest(QWidget &window)
{
  if (g_wakeUp[0] >= 0 || ::pipe2(g_wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  auto *notifier = new QSocketNotifier(g_wakeUp[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [target = QPointer<QWidget>(&window)] {
    char bytes[16];
    while (::read(g_wakeUp[0], bytes, sizeof bytes) > 0) {
    }
    if (target)
      target->close();
  });
  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}
