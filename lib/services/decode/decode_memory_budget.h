#pragma once
// Decodes in flight share one memory budget. Each decode reserves the bytes
// its picture will take, reckoned from the size its header declares before
// anything is allocated, and waits on its pool thread while the reservations
// would pass the budget; a folder of small files that each declare a huge
// picture is then decoded a few at a time instead of all at once. A decode
// alone always runs, whatever its size: nothing the size bound accepts is
// refused. Picture decodes (the picture on screen, its neighbours, a full
// resolution) come before thumbnails: while one waits no thumbnail starts,
// and thumbnails together take at most half the budget.

#include "services/scheduler/cancel_token.h"

#include <QSize>

#include <condition_variable>
#include <mutex>
#include <optional>

/// What a decode is for, as far as the budget is concerned.
enum class DecodeUse {
  Picture,   ///< a picture drawn large
  Thumbnail, ///< a small picture for the strip or the thumbnail cache
};

/// What the budget holds when a reservation is asked for.
struct DecodeBudgetState
{
  qint64 budget = 0;
  qint64 held = 0;           ///< bytes reserved by every decode running
  qint64 thumbnailsHeld = 0; ///< the part of held reserved by thumbnails
  int picturesWaiting = 0;   ///< picture decodes waiting for room
};

/// True when a reservation of bytes for this use may be granted now.
bool mayReserve(const DecodeBudgetState &state, qint64 bytes, DecodeUse use);

/// The bytes a decode holds at its peak for a picture decoded at this size:
/// the decoded frame and the copy made when it is converted to the 32-bit
/// format the painter draws.
qint64 decodeReservationBytes(QSize decoded);

/// The budget for a machine with this much physical memory (0: unknown):
/// a 32nd of it, from 384 MiB to 1 GiB (768 MiB on 24 GiB).
qint64 decodeBudgetFor(qint64 physicalBytes);

class DecodeMemoryBudget
{
public:
  explicit DecodeMemoryBudget(qint64 budget);
  DecodeMemoryBudget(const DecodeMemoryBudget &) = delete;
  DecodeMemoryBudget &operator=(const DecodeMemoryBudget &) = delete;

  /// Bytes held until it is destroyed or released.
  class Reservation
  {
  public:
    Reservation() = default;
    Reservation(Reservation &&other) noexcept;
    Reservation &operator=(Reservation &&other) noexcept;
    ~Reservation() { release(); }
    void release();

  private:
    friend class DecodeMemoryBudget;
    Reservation(DecodeMemoryBudget *budget, qint64 bytes, DecodeUse use)
        : m_budget(budget), m_bytes(bytes), m_use(use)
    {
    }
    DecodeMemoryBudget *m_budget = nullptr;
    qint64 m_bytes = 0;
    DecodeUse m_use = DecodeUse::Picture;
  };

  /// Waits until the bytes may be held, then holds them. Call it on a pool
  /// thread, never on the interface thread.
  Reservation reserve(qint64 bytes, DecodeUse use);
  /// The same, but gives up, holding nothing, once token is withdrawn: a
  /// decode no longer wanted stops waiting within kWithdrawalCheckMs, or at
  /// once when wakeWaiters is called after the withdrawal.
  std::optional<Reservation> reserveUntil(qint64 bytes, DecodeUse use, const CancelToken &token);
  /// Has every waiting reservation look at its token again.
  void wakeWaiters();
  static constexpr int kWithdrawalCheckMs = 20;

  qint64 budget() const { return m_budget; }
  qint64 held() const;
  /// The most held at once since the start (tests and benchmarks).
  qint64 peakHeld() const;
  /// Reservations waiting for room now (tests).
  int waiting() const;

private:
  void giveBack(qint64 bytes, DecodeUse use);

  const qint64 m_budget;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  DecodeBudgetState m_state;
  qint64 m_peak = 0;
  int m_waiting = 0;
};

/// The budget every decode of the program shares, sized from the machine's
/// memory on first use.
DecodeMemoryBudget &decodeMemoryBudget();
