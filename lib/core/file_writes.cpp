/*
 * Lets the process end without cutting a file write short: tickets count running writes under one
 * mutex, and the closing step sets a flag, then sleeps until the last ticket wakes it.
 */
#include "core/file_writes.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct WriteCount
{
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  bool closed = false;
};

WriteCount &writes()
{
  static WriteCount count;
  return count;
}

} // namespace

QThreadPool &fileOperationsPool()
{
  // Never destroyed: its destructor would wait at exit, which endProcessNow does on purpose only.
  static QThreadPool *pool = new QThreadPool;
  return *pool;
}

FileWriteTicket::FileWriteTicket()
{
  WriteCount &count = writes();
  const std::lock_guard lock(count.mutex);
  // Tested under the same lock as the increment, so no ticket can slip in once closeFileWrites has
  // seen zero.
  if (count.closed)
    return;
  ++count.running;
  m_held = true;
}

FileWriteTicket::~FileWriteTicket()
{
  if (!m_held)
    return;
  WriteCount &count = writes();
  const std::lock_guard lock(count.mutex);
  if (--count.running == 0)
    count.idle.notify_all();
}

void closeFileWrites()
{
  WriteCount &count = writes();
  std::unique_lock lock(count.mutex);
  count.closed = true;
  count.idle.wait(lock, [&count] { return count.running == 0; });
}

void endProcessNow(int code)
{
  fileOperationsPool().waitForDone();
  closeFileWrites();
  // _Exit does not flush stdio buffers itself.
  std::fflush(nullptr);
  std::_Exit(code);
}
