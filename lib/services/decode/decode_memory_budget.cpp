#include "services/decode/decode_memory_budget.h"

#include "platform/physical_memory.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kSmallestBudget = 384 * kMiB;
constexpr qint64 kLargestBudget = 1024 * kMiB;

} // namespace

bool mayReserve(const DecodeBudgetState &state, qint64 bytes, DecodeUse use)
{
  // A thumbnail never goes before a picture that waits, even into an empty
  // budget: woken together, the picture must not lose the race.
  if (use == DecodeUse::Thumbnail && state.picturesWaiting > 0)
    return false;
  if (state.held == 0)
    return true; // alone: any picture the size bound accepts is decoded
  if (state.held + bytes > state.budget)
    return false;
  return use == DecodeUse::Picture || state.thumbnailsHeld + bytes <= state.budget / 2;
}

qint64 decodeReservationBytes(QSize decoded)
{
  if (decoded.isEmpty())
    return 0;
  return qint64(decoded.width()) * qint64(decoded.height()) * 4 * 2;
}

qint64 decodeBudgetFor(qint64 physicalBytes)
{
  if (physicalBytes <= 0)
    return kSmallestBudget;
  return std::clamp(physicalBytes / 32, kSmallestBudget, kLargestBudget);
}

DecodeMemoryBudget::DecodeMemoryBudget(qint64 budget) : m_budget(std::max<qint64>(budget, 1))
{
  m_state.budget = m_budget;
}

DecodeMemoryBudget::Reservation DecodeMemoryBudget::reserve(qint64 bytes, DecodeUse use)
{
  // A token nobody holds is never withdrawn: this waits for room.
  return *reserveUntil(bytes, use, CancelToken());
}

std::optional<DecodeMemoryBudget::Reservation> DecodeMemoryBudget::reserveUntil(qint64 bytes, DecodeUse use,
                                                                               const CancelToken &token)
{
  bytes = std::max<qint64>(bytes, 0);
  std::unique_lock lock(m_mutex);
  if (token.isWithdrawn())
    return std::nullopt;
  if (!mayReserve(m_state, bytes, use)) {
    if (use == DecodeUse::Picture)
      ++m_state.picturesWaiting;
    ++m_waiting;
    // Woken by every reservation given back; the token is also looked at
    // every few milliseconds, for a withdrawal nobody woke us for.
    while (!mayReserve(m_state, bytes, use) && !token.isWithdrawn())
      m_changed.wait_for(lock, std::chrono::milliseconds(kWithdrawalCheckMs));
    --m_waiting;
    if (use == DecodeUse::Picture)
      --m_state.picturesWaiting;
    if (token.isWithdrawn()) {
      lock.unlock();
      m_changed.notify_all(); // a thumbnail held back by this picture may go
      return std::nullopt;
    }
  }
  m_state.held += bytes;
  if (use == DecodeUse::Thumbnail)
    m_state.thumbnailsHeld += bytes;
  m_peak = std::max(m_peak, m_state.held);
  // A thumbnail waiting behind this picture may be free to go now.
  m_changed.notify_all();
  return Reservation(this, bytes, use);
}

void DecodeMemoryBudget::wakeWaiters() { m_changed.notify_all(); }

void DecodeMemoryBudget::giveBack(qint64 bytes, DecodeUse use)
{
  {
    const std::lock_guard lock(m_mutex);
    m_state.held -= bytes;
    if (use == DecodeUse::Thumbnail)
      m_state.thumbnailsHeld -= bytes;
  }
  m_changed.notify_all();
}

qint64 DecodeMemoryBudget::held() const
{
  const std::lock_guard lock(m_mutex);
  return m_state.held;
}

int DecodeMemoryBudget::waiting() const
{
  const std::lock_guard lock(m_mutex);
  return m_waiting;
}

qint64 DecodeMemoryBudget::peakHeld() const
{
  const std::lock_guard lock(m_mutex);
  return m_peak;
}

DecodeMemoryBudget::Reservation::Reservation(Reservation &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(other.m_bytes), m_use(other.m_use)
{
}

DecodeMemoryBudget::Reservation &DecodeMemoryBudget::Reservation::operator=(Reservation &&other) noexcept
{
  if (this != &other) {
    release();
    m_budget = std::exchange(other.m_budget, nullptr);
    m_bytes = other.m_bytes;
    m_use = other.m_use;
  }
  return *this;
}

void DecodeMemoryBudget::Reservation::release()
{
  if (DecodeMemoryBudget *budget = std::exchange(m_budget, nullptr))
    budget->giveBack(m_bytes, m_use);
}

DecodeMemoryBudget &decodeMemoryBudget()
{
  // Never destroyed: pool threads may still hold reservations when the
  // program ends.
  static DecodeMemoryBudget *budget = new DecodeMemoryBudget(decodeBudgetFor(physicalMemoryBytes()));
  return *budget;
}
