#pragma once
// Starts background jobs in the order and within the limits that
// nextJobToStart decides, and takes them back when they are no longer
// wanted.
//
// Concurrency policy: interface thread only (the jobs themselves may run
// anywhere; their CancelToken is thread-safe). A job is started by calling
// its start function here; its owner reports its end with finished(), which
// frees its slot and starts the next. Withdrawing a queued job takes it back
// (it never starts) and calls its `withdrawn` function, which answers its
// waiters; withdrawing a running job sets its token and calls its `stop`
// function (kill a process, fail the reads), and its owner still reports
// its end with finished(). At destruction every queued job is withdrawn and
// every running one stopped: no waiter is left unanswered.

#include "services/scheduler/cancel_token.h"
#include "services/scheduler/scheduling_decision.h"

#include <functional>
#include <unordered_map>
#include <vector>

class JobScheduler
{
public:
  using JobId = quint64;
  struct Job
  {
    JobClass jobClass = JobClass::Thumbnail;
    qint64 bytes = 0;
    std::function<void(const CancelToken &)> start; ///< called once, when its turn comes
    std::function<void()> withdrawn;                ///< called when taken back before it started
    std::function<void()> stop;                     ///< called when withdrawn while running
  };

  explicit JobScheduler(SchedulingLimits limits);
  ~JobScheduler();
  JobScheduler(const JobScheduler &) = delete;
  JobScheduler &operator=(const JobScheduler &) = delete;

  /// Queues a job and starts what may start (possibly this job, at once).
  JobId submit(Job job);
  /// A started job has ended: its slot and bytes are free again.
  void finished(JobId id);
  /// Takes a queued job back or stops a running one (see above). False when
  /// the job is unknown (ended, or withdrawn already while queued).
  bool withdraw(JobId id);
  /// Moves a job to another class (a preload becomes the picture on screen).
  void reclassify(JobId id, JobClass jobClass);
  /// Leaves this many cores to the current picture's jobs for now (rule 8
  /// of scheduling_decision.h); 0 gives them back.
  void setCoresSetAside(int cores);

  bool isQueued(JobId id) const { return m_queued.contains(id); }
  bool isRunning(JobId id) const { return m_running.contains(id); }
  int runningCount(JobClass jobClass) const { return m_load.running[rankOf(jobClass)]; }
  int runningTotal() const { return m_load.total(); }
  int queuedCount() const { return int(m_queued.size()); }
  const SchedulingLimits &limits() const { return m_limits; }

private:
  struct Queued
  {
    QueuedJob ordering;
    Job job;
  };
  struct Running
  {
    JobClass jobClass;
    qint64 bytes;
    CancelToken token;
    std::function<void()> stop;
  };

  void startWhatMay();

  const SchedulingLimits m_limits;
  std::unordered_map<JobId, Queued> m_queued;
  std::unordered_map<JobId, Running> m_running;
  RunningLoad m_load;
  JobId m_nextId = 1;
  bool m_starting = false; // a start function may submit or end jobs
};
