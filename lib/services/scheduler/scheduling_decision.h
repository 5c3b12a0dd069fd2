#pragma once
// What may start next: a pure function of the jobs waiting, the jobs
// running and the limits, so that the rules are stated (and tested) once.
//
// The rules, in the order they apply:
//  1. The most urgent class first (JobClass's order); within a class, the
//     oldest job first.
//  2. At most `cores` jobs run at once, whatever their classes.
//  3. Each class has its own cap (limits.perClass). The background classes
//     (preload conversions, thumbnails, disk-cache writes) together hold at
//     most cores - 1 (at least one), so the picture on screen always finds a
//     core however many thumbnails are asked for.
//  4. No job overtakes a waiting job of the current picture.
//  5. A preload conversion starts only while no job of the current picture
//     runs.
//  6. Serial jobs (served one at a time by a single process: the imaging
//     worker) start only while no other serial job runs. One waiting for
//     that holds back nobody, not even under rule 4: it waits for its
//     process, not for a core.
//  7. The picture on screen may have a spare core (limits.spareForCurrent):
//     its jobs start while fewer than cores + spare run, the others only
//     while fewer than cores run; so a current picture never waits for
//     neighbours or thumbnails that fill the cores.
//  8. Cores set aside for now (load.coresSetAside: the interface thread is
//     painting a new picture) are left to the current picture: the other
//     classes start only while fewer than cores - set aside run.
//  9. With limits.thumbnailsWaitForCurrent, no thumbnail starts while a job
//     of the current picture runs: on a machine of few cores the strip would
//     share them with the picture on screen.

#include "services/scheduler/job_class.h"

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <span>

/// One job waiting to start.
struct QueuedJob
{
  JobClass jobClass;
  quint64 sequence = 0; ///< order of submission: lower is older
  bool serial = false;  ///< rule 6
};

/// The jobs running now.
struct RunningLoad
{
  PerClass<int> running{};
  int serialRunning = 0; ///< serial jobs running (rule 6)
  int coresSetAside = 0; ///< left to the current picture for now (rule 8)

  int total() const;
  int background() const; ///< preload conversions, thumbnails and disk-cache writes
};

struct SchedulingLimits
{
  int cores = 1;
  PerClass<int> perClass{};
  int background = 1;    ///< cap of the background classes together
  int spareForCurrent = 0; ///< rule 7
  bool thumbnailsWaitForCurrent = false; ///< rule 9

  /// The limits for a machine of this many cores: the current picture and
  /// neighbours up to every core, one preload conversion and one disk-cache
  /// write at a time, thumbnails (and the background together) on every core
  /// but one (at least one).
  static SchedulingLimits forCores(int cores);

  /// The image loader's limits: decodes of the picture on screen up to
  /// every core plus a spare one, neighbours up to every core, thumbnails
  /// up to every core but never beside a decode of the current picture; no
  /// conversions, no disk writes.
  static SchedulingLimits forPictureDecodes(int cores);
};

/// Index in queued of the job to start now, or none when nothing may start.
/// Call again after starting it: one job per call.
std::optional<std::size_t> nextJobToStart(std::span<const QueuedJob> queued, const RunningLoad &load,
                                          const SchedulingLimits &limits);
