/*
 * Keeps a queue of places in asking order and runs callbacks from its front. Arrivals, drops and
 * the timer all lead to release(), which stops at the first place still within its patience.
 */
#include "services/folders/landing_order.h"

#include <utility>

LandingOrder::LandingOrder(std::chrono::milliseconds patience, QObject *parent)
    : QObject(parent), m_patience(patience)
{
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &LandingOrder::release);
}

quint64 LandingOrder::ask()
{
  const quint64 ticket = m_next++;
  m_places.push_back({ticket, Clock::now(), {}, false});
  return ticket;
}

void LandingOrder::arrived(quint64 ticket, std::function<void()> land)
{
  // Already passed over, so there is no order left to keep.
  if (m_late.erase(ticket) > 0) {
    land();
    return;
  }
  for (Place &place : m_places)
    if (place.ticket == ticket && !place.dropped) {
      place.land = std::move(land);
      release();
      // Leaves the loop at once, since release() may have removed the place it stands on.
      return;
    }
}

void LandingOrder::drop(quint64 ticket)
{
  // With the ticket forgotten, a later arrival matches nothing and its callback is discarded.
  if (m_late.erase(ticket) > 0)
    return;
  for (Place &place : m_places)
    if (place.ticket == ticket)
      place.dropped = true;
  release();
}

void LandingOrder::release()
{
  const Clock::time_point now = Clock::now();
  while (!m_places.empty()) {
    Place &front = m_places.front();
    if (front.dropped) {
      m_places.pop_front();
      continue;
    }
    if (front.land) {
      // Taken out first: landing may ask, drop or land again.
      const std::function<void()> land = std::move(front.land);
      m_places.pop_front();
      land();
      continue;
    }
    const Clock::duration waited = now - front.asked;
    if (waited < m_patience) {
      // Patience counts from the asking: with 200 ms allowed and 50 waited, the timer runs 150.
      // Rounding up avoids waking too early.
      m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(m_patience - waited));
      return;
    }
    m_late.insert(front.ticket);
    m_places.pop_front();
  }
  m_timer.stop();
}
