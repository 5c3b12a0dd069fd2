#include "ui/app/close_request.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_wakeUp[2] = {-1, -1};
// Set on whichever thread the signal lands, read by the interface thread.
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only use lock-free atomics");

// A signal handler may only set a flag and write to a pipe.
void onTerminationSignal(int)
{
  g_requested.store(true);
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_wakeUp[1], &byte, 1);
}

bool isUserInput(QEvent::Type type)
{
  switch (type) {
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::NativeGesture: return true;
  default: return false;
  }
}

// Events the event loop itself delivers, before any handling of theirs
// begins: a place where the window may close. (Not a Paint: those come
// from inside a frame being painted.)
bool isLoopDelivery(QEvent::Type type)
{
  return isUserInput(type) || type == QEvent::Timer || type == QEvent::MetaCall ||
         type == QEvent::UpdateRequest || type == QEvent::SockAct || type == QEvent::Expose;
}

// Acts on the request as soon as the interface thread sees it. The pipe's
// notifier serves an idle event loop, but a busy one (a key held down, its
// repeats queued faster than steps are handled) looks at its notifiers only
// once per pass, after every queued event: hundreds of milliseconds on a
// loaded machine. So every event is also a chance: the first one delivered
// by the loop after the signal closes the window and stops the loop, and the
// input still queued for the closed window is dropped, so the pass ends.
class TerminationWatch : public QObject
{
public:
  explicit TerminationWatch(QWidget &window) : QObject(&window), m_window(&window) {}

  void act()
  {
    if (m_acted || !m_window)
      return;
    m_acted = true;
    m_window->close();
    if (!m_window->isVisible())
      QCoreApplication::exit(0); // as the last window's close would, without another pass
  }

protected:
  bool eventFilter(QObject *, QEvent *event) override
  {
    if (!g_requested.load(std::memory_order_relaxed))
      return false;
    if (!m_acted && isLoopDelivery(event->type()))
      act();
    return m_acted && m_window && !m_window->isVisible() && isUserInput(event->type());
  }

private:
  QPointer<QWidget> m_window;
  bool m_acted = false;
};

} // namespace

void closeOnTerminationRequest(QWidget &window)
{
  if (g_wakeUp[0] >= 0 || ::pipe2(g_wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  auto *watch = new TerminationWatch(window);
  QCoreApplication::instance()->installEventFilter(watch);
  auto *notifier = new QSocketNotifier(g_wakeUp[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, watch, [watch] {
    char bytes[16];
    while (::read(g_wakeUp[0], bytes, sizeof bytes) > 0) {
    }
    watch->act();
  });
  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}
