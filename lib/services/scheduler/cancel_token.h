#pragma once
// A job's stop flag: set on the interface thread when the job is withdrawn
// while it runs, read by the job wherever it runs (a decoder between reads,
// a conversion between steps), which then ends early.

#include <atomic>
#include <memory>

class CancelToken
{
public:
  CancelToken() : m_flag(std::make_shared<std::atomic_bool>(false)) {}

  bool isWithdrawn() const { return m_flag->load(std::memory_order_relaxed); }
  void withdraw() const { m_flag->store(true, std::memory_order_relaxed); }

private:
  std::shared_ptr<std::atomic_bool> m_flag; // shared by every copy
};
