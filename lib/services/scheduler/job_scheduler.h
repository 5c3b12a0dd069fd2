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
// every running one stopped: no waiter is left unanswered. A running job
// stopped to make room for a more urgent one (its owner's choice) may be
// put back in the queue in its old place, to start again from the beginning.

#include "services/scheduler/cancel_token.h"
#include "services/scheduler/scheduling_decision.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

class JobScheduler
{
public:
  using JobId = quint64;
  /// A job states its class: there is no default.
  struct Job
  {
    Job(JobClass jobClass, bool serial = false, std::function<void(const CancelToken &)> start = {},
        std::function<void()> withdrawn = {}, std::function<void()> stop = {})
        : jobClass(jobClass), serial(serial), start(std::move(start)), withdrawn(std::move(withdrawn)),
          stop(std::move(stop))
    {
    }
    JobClass jobClass;
    bool serial; ///< served one at a time by a single process (rule 6)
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
  /// A started job has ended: its slot is free again.
  void finished(JobId id);
  /// Takes a queued job back or stops a running one (see above). False when
  /// the job is unknown (ended, or withdrawn already while queued).
  bool withdraw(JobId id);
  /// A running job whose owner stopped it to make room (its process has
  /// ended) goes back to the queue with its age and its class, as job (its
  /// functions given anew), and starts again when its turn comes.
  void putBack(JobId id, Job job);
  /// Moves a job to another class (a preload becomes the picture on screen).
  void reclassify(JobId id, JobClass jobClass);
  /// Leaves this many cores to the current picture's jobs for now (rule 8
  /// of scheduling_decision.h); 0 gives them back.
  void setCoresSetAside(int cores);

  bool isQueued(JobId id) const { return m_queued.contains(id); }
  bool isRunning(JobId id) const { return m_running.contains(id); }
  /// The class of a queued or running job; none when it is unknown.
  std::optional<JobClass> classOf(JobId id) const;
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
    bool serial;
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
