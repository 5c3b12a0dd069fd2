/*
 * Picks the next queued job by sorting the queue's indices by urgency and testing each candidate
 * against the limits and the running load. The two factories fill the caps that nextJobToStart
 * compares with the counts in RunningLoad. Nothing is remembered between calls, so the caller must
 * move a started job from the queue to the load before asking again.
 */
#include "services/scheduler/scheduling_decision.h"

#include <algorithm>
#include <vector>

namespace {

bool isBackground(JobClass jobClass)
{
  return jobClass == JobClass::PreloadConversion || jobClass == JobClass::Thumbnail ||
         jobClass == JobClass::DiskCacheWrite;
}

// Lower sorts first: the class, then the age.
bool moreUrgent(const QueuedJob &a, const QueuedJob &b)
{
  if (a.jobClass != b.jobClass)
    return rankOf(a.jobClass) < rankOf(b.jobClass);
  return a.sequence < b.sequence;
}

} // namespace

int RunningLoad::total() const
{
  int sum = 0;
  for (const int count : running)
    sum += count;
  return sum;
}

int RunningLoad::background() const
{
  return running[rankOf(JobClass::PreloadConversion)] + running[rankOf(JobClass::Thumbnail)] +
         running[rankOf(JobClass::DiskCacheWrite)];
}

SchedulingLimits SchedulingLimits::forCores(int cores)
{
  SchedulingLimits limits;
  limits.cores = std::max(1, cores);
  // Four cores give 3; one core still gives 1, so background work is never shut out altogether.
  const int allButOne = std::max(1, limits.cores - 1);
  limits.perClass[rankOf(JobClass::Current)] = limits.cores;
  limits.perClass[rankOf(JobClass::Neighbour)] = limits.cores;
  limits.perClass[rankOf(JobClass::PreloadConversion)] = 1;
  limits.perClass[rankOf(JobClass::Thumbnail)] = allButOne;
  limits.perClass[rankOf(JobClass::DiskCacheWrite)] = 1;
  limits.background = allButOne;
  return limits;
}

SchedulingLimits SchedulingLimits::forPictureDecodes(int cores)
{
  // Classes given no cap below keep the initial zero, which nextJobToStart reads as never start.
  SchedulingLimits limits;
  limits.cores = std::max(1, cores);
  limits.perClass[rankOf(JobClass::Current)] = limits.cores;
  limits.perClass[rankOf(JobClass::Neighbour)] = limits.cores;
  limits.perClass[rankOf(JobClass::Thumbnail)] = limits.cores;
  limits.background = limits.cores;
  limits.spareForCurrent = 1;
  limits.thumbnailsWaitForCurrent = true;
  return limits;
}

std::optional<std::size_t> nextJobToStart(std::span<const QueuedJob> queued, const RunningLoad &load,
                                          const SchedulingLimits &limits)
{
  // The widest bound, spare included: with 4 cores and 1 spare, a total of 4 goes on to the loop,
  // where only a Current job still has room; 5 stops here.
  if (load.total() >= limits.cores + std::max(0, limits.spareForCurrent))
    return std::nullopt; // rules 2 and 7
  // Rule 1: the candidates from the most urgent.
  std::vector<std::size_t> order(queued.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return moreUrgent(queued[a], queued[b]); });
  const bool currentRunning = load.running[rankOf(JobClass::Current)] > 0;
  for (const std::size_t index : order) {
    const QueuedJob &job = queued[index];
    const int rank = rankOf(job.jobClass);
    bool mayStart = load.running[rank] < limits.perClass[rank]; // rule 3
    // With 4 cores, 1 spare and 1 set aside, a Current job starts below 5 running jobs, any other
    // below 3.
    const int room = job.jobClass == JobClass::Current ? limits.cores + std::max(0, limits.spareForCurrent)
                                                       : limits.cores - std::max(0, load.coresSetAside);
    if (load.total() >= room)
      mayStart = false; // rules 2, 7 and 8
    if (job.jobClass == JobClass::Thumbnail && limits.thumbnailsWaitForCurrent && currentRunning)
      mayStart = false; // rule 9
    if (isBackground(job.jobClass) && load.background() >= limits.background)
      mayStart = false;
    if (job.jobClass == JobClass::PreloadConversion && currentRunning)
      mayStart = false; // rule 5
    // Must come before the rule 4 return, or a serial Current job waiting for its process would
    // block the whole queue.
    if (mayStart && job.serial && load.serialRunning > 0)
      continue; // rule 6: it waits for its process, not for a core
    if (mayStart)
      return index;
    // Other classes that may not start fall through, so a less urgent job can still be picked.
    if (job.jobClass == JobClass::Current)
      return std::nullopt; // rule 4
  }
  return std::nullopt;
}
