#pragma once
// Answers of reads made in parallel (on a FolderReader), handed on in the
// order the reads were asked: the strip asks for its thumbnails nearest
// first and the converter queues its requests in arrival order, and a read
// that comes back early must not overtake them. A read that takes longer
// than the patience (a hung mount) stops holding back those asked after it;
// its answer is handed on whenever it comes.
//
// Concurrency policy: interface thread only.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <set>

class LandingOrder : public QObject
{
  Q_OBJECT
public:
  explicit LandingOrder(std::chrono::milliseconds patience, QObject *parent = nullptr);

  /// A place in the order for a read asked now.
  quint64 ask();
  /// The read of ticket has come back: land runs (now, or later from the
  /// event loop) once every read asked before it has landed, been dropped
  /// or outlasted the patience.
  void arrived(quint64 ticket, std::function<void()> land);
  /// The read of ticket is no longer wanted: it holds back nobody, and its
  /// answer is never handed on.
  void drop(quint64 ticket);

private:
  using Clock = std::chrono::steady_clock;
  struct Place
  {
    quint64 ticket = 0;
    Clock::time_point asked;
    std::function<void()> land; // set once arrived
    bool dropped = false;
  };
  void release();

  const std::chrono::milliseconds m_patience;
  std::deque<Place> m_places; // in the order asked
  std::set<quint64> m_late;   // passed over: landed as soon as they arrive
  quint64 m_next = 1;
  QTimer m_timer;
};
