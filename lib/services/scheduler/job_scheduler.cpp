#include "services/scheduler/job_scheduler.h"

#include <algorithm>
#include <utility>

JobScheduler::JobScheduler(SchedulingLimits limits) : m_limits(limits) {}

JobScheduler::~JobScheduler()
{
  // Running jobs first: a withdrawn function may resume a caller that looks here.
  for (auto &[id, running] : std::exchange(m_running, {})) {
    running.token.withdraw();
    if (running.stop)
      running.stop();
  }
  for (auto &[id, queued] : std::exchange(m_queued, {}))
    if (queued.job.withdrawn)
      queued.job.withdrawn();
}

JobScheduler::JobId JobScheduler::submit(Job job)
{
  const JobId id = m_nextId++;
  m_queued.emplace(id, Queued{QueuedJob{job.jobClass, id, job.serial}, std::move(job)});
  startWhatMay();
  return id;
}

void JobScheduler::finished(JobId id)
{
  const auto found = m_running.find(id);
  if (found == m_running.end())
    return;
  --m_load.running[rankOf(found->second.jobClass)];
  if (found->second.serial)
    --m_load.serialRunning;
  m_running.erase(found);
  startWhatMay();
}

void JobScheduler::putBack(JobId id, Job job)
{
  const auto found = m_running.find(id);
  if (found == m_running.end())
    return;
  job.jobClass = found->second.jobClass; // as it may have been moved meanwhile
  job.serial = found->second.serial;
  --m_load.running[rankOf(job.jobClass)];
  if (job.serial)
    --m_load.serialRunning;
  m_running.erase(found);
  // The id is the age: the job keeps its place among those of its class.
  m_queued.emplace(id, Queued{QueuedJob{job.jobClass, id, job.serial}, std::move(job)});
  startWhatMay();
}

std::optional<JobClass> JobScheduler::classOf(JobId id) const
{
  if (const auto queued = m_queued.find(id); queued != m_queued.end())
    return queued->second.ordering.jobClass;
  if (const auto running = m_running.find(id); running != m_running.end())
    return running->second.jobClass;
  return std::nullopt;
}

bool JobScheduler::withdraw(JobId id)
{
  if (const auto queued = m_queued.find(id); queued != m_queued.end()) {
    std::function<void()> withdrawn = std::move(queued->second.job.withdrawn);
    m_queued.erase(queued);
    if (withdrawn)
      withdrawn();
    startWhatMay(); // a waiting job may have held back less urgent ones
    return true;
  }
  if (const auto running = m_running.find(id); running != m_running.end()) {
    running->second.token.withdraw();
    // Once only: the slot stays taken until the owner reports the end.
    if (std::function<void()> stop = std::exchange(running->second.stop, nullptr))
      stop();
    return true;
  }
  return false;
}

void JobScheduler::reclassify(JobId id, JobClass jobClass)
{
  if (const auto queued = m_queued.find(id); queued != m_queued.end()) {
    queued->second.ordering.jobClass = jobClass;
    queued->second.job.jobClass = jobClass;
  } else if (const auto running = m_running.find(id); running != m_running.end()) {
    --m_load.running[rankOf(running->second.jobClass)];
    running->second.jobClass = jobClass;
    ++m_load.running[rankOf(jobClass)];
  }
  startWhatMay();
}

void JobScheduler::setCoresSetAside(int cores)
{
  m_load.coresSetAside = std::max(0, cores);
  startWhatMay();
}

void JobScheduler::startWhatMay()
{
  if (m_starting)
    return; // the loop below picks up what changed
  m_starting = true;
  std::vector<QueuedJob> waiting;
  std::vector<JobId> ids;
  for (;;) {
    waiting.clear();
    ids.clear();
    for (const auto &[id, queued] : m_queued) {
      waiting.push_back(queued.ordering);
      ids.push_back(id);
    }
    const std::optional<std::size_t> chosen = nextJobToStart(waiting, m_load, m_limits);
    if (!chosen)
      break;
    const JobId id = ids[*chosen];
    auto node = m_queued.extract(id);
    Job job = std::move(node.mapped().job);
    Running &running = m_running[id];
    running.jobClass = job.jobClass;
    running.serial = job.serial;
    running.stop = std::move(job.stop);
    ++m_load.running[rankOf(job.jobClass)];
    if (job.serial)
      ++m_load.serialRunning;
    const CancelToken token = running.token;
    if (job.start)
      job.start(token); // may end the job at once (finished) or submit others
  }
  m_starting = false;
}
