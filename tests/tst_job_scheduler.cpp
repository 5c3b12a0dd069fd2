// The scheduler's decision of what may start next, one row per rule, and
// the withdrawable jobs: taken back while queued, stopped while running,
// every waiter answered.

#include "support/isolated_test_main.h"

#include "services/scheduler/job_scheduler.h"

#include <QStringList>

namespace {

// Jobs and loads written as words: a class letter (C current, N neighbour,
// P preload conversion, T thumbnail, W disk-cache write), then the
// sequence number, then "s" for a serial job (one served by the single
// worker process). "C2 T1s".
JobClass classOf(QChar letter)
{
  switch (letter.toLatin1()) {
  case 'C': return JobClass::Current;
  case 'N': return JobClass::Neighbour;
  case 'P': return JobClass::PreloadConversion;
  case 'T': return JobClass::Thumbnail;
  default: return JobClass::DiskCacheWrite;
  }
}

std::vector<QueuedJob> jobsOf(const QString &words)
{
  std::vector<QueuedJob> jobs;
  for (const QString &word : words.split(u' ', Qt::SkipEmptyParts)) {
    const bool serial = word.endsWith(u's');
    jobs.push_back({classOf(word.at(0)), word.mid(1, word.size() - (serial ? 2 : 1)).toULongLong(), serial});
  }
  return jobs;
}

// Running jobs: a class letter per job, "s" after a serial one ("Cs T T").
RunningLoad loadOf(const QString &letters)
{
  RunningLoad load;
  for (const QString &letter : letters.split(u' ', Qt::SkipEmptyParts)) {
    ++load.running[rankOf(classOf(letter.at(0)))];
    if (letter.endsWith(u's'))
      ++load.serialRunning;
  }
  return load;
}

/// A job that notes its name in started when it starts.
JobScheduler::Job recordingJob(QStringList &started, JobClass jobClass, const QString &name, bool serial)
{
  return JobScheduler::Job(jobClass, serial, [&started, name](const CancelToken &) { started << name; });
}

QString wordOf(const QueuedJob &job)
{
  static const char letters[] = "CNPTW";
  return QChar(letters[rankOf(job.jobClass)]) + QString::number(job.sequence) + (job.serial ? "s" : "");
}

} // namespace

class TestJobScheduler : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void decision_data()
  {
    QTest::addColumn<int>("cores");
    QTest::addColumn<QString>("queued");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("starts"); // "-": nothing
    // One row a line.
    // clang-format off

    // Order.
    QTest::newRow("nothing queued") << 4 << "" << "" << "-";
    QTest::newRow("current before neighbour before thumbnail") << 4 << "T1 N2 C3" << "" << "C3";
    QTest::newRow("neighbour before thumbnail") << 4 << "T1 N2" << "" << "N2";
    QTest::newRow("preload before thumbnail") << 4 << "T1 P2" << "" << "P2";
    QTest::newRow("thumbnail before disk write") << 4 << "W1 T2" << "" << "T2";
    QTest::newRow("oldest first within a class") << 4 << "T5 T2 T9" << "" << "T2";
    // Cores.
    QTest::newRow("every core busy: nothing starts") << 2 << "C3" << "C N" << "-";
    QTest::newRow("one core, nothing runs: current starts") << 1 << "T1 C2" << "" << "C2";
    // Caps per class.
    QTest::newRow("current up to every core") << 4 << "C5" << "C C C" << "C5";
    QTest::newRow("one preload conversion at a time") << 4 << "P2 T3" << "P" << "T3";
    QTest::newRow("one disk write at a time") << 4 << "W2" << "W" << "-";
    QTest::newRow("thumbnails leave a core to the current picture") << 4 << "T4" << "T T T" << "-";
    QTest::newRow("background together leaves a core") << 4 << "W4" << "T T P" << "-";
    QTest::newRow("one core: one thumbnail may run") << 1 << "T1" << "" << "T1";
    QTest::newRow("a thumbnail at its cap lets a neighbour pass")
        << 2 << "T1 N2" << "T" << "N2";
    QTest::newRow("neighbours fill the cores, not past them") << 2 << "N3" << "N N" << "-";
    // The picture on screen.
    QTest::newRow("running thumbnails never block the current picture")
        << 2 << "T1 T2 C3" << "T" << "C3";
    QTest::newRow("many thumbnails asked: current still finds a core")
        << 4 << "T1 T2 T3 T4 T5 C6" << "T T T" << "C6";
    QTest::newRow("current before an older neighbour") << 4 << "N1 C5" << "C C C" << "C5";
    QTest::newRow("preload waits while a current runs") << 4 << "P1" << "C" << "-";
    QTest::newRow("thumbnail runs beside a current") << 4 << "P1 T2" << "C" << "T2";
    // Serial jobs: one at a time on the worker, waiting for it holds back nobody.
    QTest::newRow("serial jobs one at a time") << 4 << "C2s" << "Cs" << "-";
    QTest::newRow("a serial job beside others") << 4 << "C2s" << "C C" << "C2s";
    QTest::newRow("others beside a serial job") << 4 << "C2" << "Cs" << "C2";
    QTest::newRow("current waiting for the worker holds nobody back") << 4 << "C1s T2" << "Ts" << "T2";
    QTest::newRow("the worker free: the most urgent serial job") << 4 << "T1s P2s C3s" << "" << "C3s";
    QTest::newRow("preload before thumbnail on the worker") << 4 << "T1s P2s" << "" << "P2s";
    QTest::newRow("a serial preload still waits for a current run") << 4 << "P1s T2s" << "C" << "T2s";
    // clang-format on
  }

  void decision()
  {
    QFETCH(int, cores);
    QFETCH(QString, queued);
    QFETCH(QString, running);
    QFETCH(QString, starts);
    const SchedulingLimits limits = SchedulingLimits::forCores(cores);
    const std::vector<QueuedJob> jobs = jobsOf(queued);
    const std::optional<std::size_t> chosen = nextJobToStart(jobs, loadOf(running), limits);
    QCOMPARE(chosen ? wordOf(jobs.at(*chosen)) : QStringLiteral("-"), starts);
  }

  // The image loader's limits: a spare core for the picture on screen, the
  // strip never beside it, and cores set aside while its first frame paints.
  void pictureDecodeDecision_data()
  {
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("setAside");
    QTest::addColumn<QString>("queued");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("starts"); // "-": nothing
    // clang-format off
    QTest::newRow("current takes the spare core beside neighbours") << 2 << 0 << "N1 C3" << "N N" << "C3";
    QTest::newRow("current takes the spare core beside thumbnails") << 2 << 0 << "C3" << "T T" << "C3";
    QTest::newRow("no spare core for a neighbour") << 2 << 0 << "N3" << "C C" << "-";
    QTest::newRow("no spare core for a thumbnail") << 2 << 0 << "T3" << "N N" << "-";
    QTest::newRow("currents capped at the cores") << 2 << 0 << "C3" << "C C" << "-";
    QTest::newRow("the spare core is one") << 2 << 0 << "C4" << "C N N" << "-";
    QTest::newRow("thumbnails up to every core") << 2 << 0 << "T2" << "T" << "T2";
    QTest::newRow("no thumbnail beside a current picture") << 4 << 0 << "T1" << "C" << "-";
    QTest::newRow("a neighbour beside a current picture") << 4 << 0 << "T1 N2" << "C" << "N2";
    QTest::newRow("a thumbnail beside neighbours") << 4 << 0 << "T1" << "N N" << "T1";
    QTest::newRow("set aside: the neighbour leaves a core") << 2 << 1 << "N2" << "N" << "-";
    QTest::newRow("set aside: the current picture may use it") << 2 << 1 << "C2" << "N" << "C2";
    QTest::newRow("set aside: one core left to the others") << 2 << 1 << "T2" << "" << "T2";
    QTest::newRow("set aside on one core: nothing but the current") << 1 << 1 << "N1 T2" << "" << "-";
    // clang-format on
  }
  void pictureDecodeDecision()
  {
    QFETCH(int, cores);
    QFETCH(int, setAside);
    QFETCH(QString, queued);
    QFETCH(QString, running);
    QFETCH(QString, starts);
    const SchedulingLimits limits = SchedulingLimits::forPictureDecodes(cores);
    RunningLoad load = loadOf(running);
    load.coresSetAside = setAside;
    const std::vector<QueuedJob> jobs = jobsOf(queued);
    const std::optional<std::size_t> chosen = nextJobToStart(jobs, load, limits);
    QCOMPARE(chosen ? wordOf(jobs.at(*chosen)) : QStringLiteral("-"), starts);
  }

  // A class's own cap lowered below the cores: a waiting job of the current
  // picture is not overtaken by the less urgent, which would take the core it waits for.
  void noOvertakingAWaitingCurrent_data()
  {
    QTest::addColumn<QString>("queued");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("starts");
    QTest::newRow("current at its cap: the thumbnail waits too") << "C3 T4"
                                                                 << "C"
                                                                 << "-";
    QTest::newRow("current at its cap: the neighbour waits too") << "N1 C3"
                                                                 << "C"
                                                                 << "-";
    QTest::newRow("current at its cap: a serial thumbnail waits too") << "C3 T4s"
                                                                      << "C"
                                                                      << "-";
    QTest::newRow("current waiting for the worker: the neighbour starts") << "C3s N4"
                                                                          << "Ps"
                                                                          << "N4";
    QTest::newRow("no current waiting: the neighbour starts") << "N1 T4"
                                                              << "C"
                                                              << "N1";
  }

  void noOvertakingAWaitingCurrent()
  {
    QFETCH(QString, queued);
    QFETCH(QString, running);
    QFETCH(QString, starts);
    SchedulingLimits limits = SchedulingLimits::forCores(4);
    limits.perClass[rankOf(JobClass::Current)] = 1;
    const std::vector<QueuedJob> jobs = jobsOf(queued);
    const std::optional<std::size_t> chosen = nextJobToStart(jobs, loadOf(running), limits);
    QCOMPARE(chosen ? wordOf(jobs.at(*chosen)) : QStringLiteral("-"), starts);
  }

  // Jobs submitted to a scheduler start in the decided order, at most the
  // caps at once, and each end starts the next.
  void startsInOrderWithinCaps()
  {
    JobScheduler scheduler(SchedulingLimits::forCores(2));
    QStringList started;
    QList<JobScheduler::JobId> ids;
    const auto submit = [&](JobClass jobClass, const QString &name) {
      ids.append(scheduler.submit(
          {jobClass, false, [&started, name](const CancelToken &) { started << name; }, {}, {}}));
    };
    submit(JobClass::Thumbnail, "t1");
    submit(JobClass::Thumbnail, "t2");
    submit(JobClass::Thumbnail, "t3");
    QCOMPARE(started, QStringList({"t1"})); // thumbnails leave one of two cores
    submit(JobClass::Current, "c");
    QCOMPARE(started, QStringList({"t1", "c"}));
    QCOMPARE(scheduler.runningTotal(), 2);
    scheduler.finished(ids.at(0));
    QCOMPARE(started, QStringList({"t1", "c", "t2"}));
    scheduler.finished(ids.at(3));
    QCOMPARE(started, QStringList({"t1", "c", "t2"})); // still one thumbnail at a time
    scheduler.finished(ids.at(1));
    QCOMPARE(started, QStringList({"t1", "c", "t2", "t3"}));
  }

  // A queued job taken back never starts and its waiter hears of it once; a
  // running one gets its token set and its stop called once, and keeps its
  // slot until its owner reports the end.
  void withdrawQueuedAndRunning()
  {
    JobScheduler scheduler(SchedulingLimits::forCores(2));
    int withdrawnCalls = 0;
    int stopCalls = 0;
    int startedQueued = 0;
    CancelToken runningToken;
    const JobScheduler::JobId running =
        scheduler.submit({JobClass::Thumbnail, false,
                          [&](const CancelToken &token) { runningToken = token; },
                          {},
                          [&] { ++stopCalls; }});
    const JobScheduler::JobId queued = scheduler.submit({JobClass::Thumbnail, false,
                                                         [&](const CancelToken &) { ++startedQueued; },
                                                         [&] { ++withdrawnCalls; },
                                                         {}});
    QVERIFY(scheduler.isRunning(running));
    QVERIFY(scheduler.isQueued(queued));

    QVERIFY(scheduler.withdraw(queued));
    QCOMPARE(withdrawnCalls, 1);
    QVERIFY(!scheduler.withdraw(queued));
    QCOMPARE(withdrawnCalls, 1);

    QVERIFY(!runningToken.isWithdrawn());
    QVERIFY(scheduler.withdraw(running));
    QVERIFY(runningToken.isWithdrawn());
    QCOMPARE(stopCalls, 1);
    QVERIFY(scheduler.withdraw(running));
    QCOMPARE(stopCalls, 1);
    QCOMPARE(scheduler.runningCount(JobClass::Thumbnail), 1); // until the owner says it ended
    scheduler.finished(running);
    QCOMPARE(scheduler.runningTotal(), 0);
    QCOMPARE(startedQueued, 0);
  }

  // A preload that becomes the picture on screen goes before the thumbnails
  // queued ahead of it.
  void reclassifiedJobGoesFirst()
  {
    JobScheduler scheduler(SchedulingLimits::forCores(2));
    QStringList started;
    const auto job = [&started](JobClass jobClass, const QString &name) {
      return recordingJob(started, jobClass, name, false);
    };
    const JobScheduler::JobId first = scheduler.submit(job(JobClass::Current, "c"));
    scheduler.submit(job(JobClass::Current, "c2"));
    const JobScheduler::JobId thumbnail = scheduler.submit(job(JobClass::Thumbnail, "t"));
    const JobScheduler::JobId preload = scheduler.submit(job(JobClass::PreloadConversion, "p"));
    QCOMPARE(started, QStringList({"c", "c2"}));
    scheduler.reclassify(preload, JobClass::Current);
    scheduler.finished(first);
    QCOMPARE(started, QStringList({"c", "c2", "p"}));
    QVERIFY(scheduler.isQueued(thumbnail));
  }

  // Serial jobs share one process: the second waits for the first however
  // many cores are free. A serial thumbnail stopped to make room for the
  // picture on screen goes back in its old place (before a younger
  // thumbnail), keeps its class, and starts again once the picture's job ends.
  void serialJobPutBackKeepsItsPlace()
  {
    JobScheduler scheduler(SchedulingLimits::forCores(4));
    QStringList started;
    const auto job = [&started](JobClass jobClass, const QString &name) {
      return recordingJob(started, jobClass, name, true);
    };
    const JobScheduler::JobId older = scheduler.submit(job(JobClass::Thumbnail, "t1"));
    scheduler.submit(job(JobClass::Thumbnail, "t2"));
    const JobScheduler::JobId current = scheduler.submit(job(JobClass::Current, "c"));
    QCOMPARE(started, QStringList({"t1"}));
    QVERIFY(scheduler.isQueued(current));

    scheduler.putBack(older, job(JobClass::Current, "t1 again")); // its class stays its own
    QCOMPARE(started, QStringList({"t1", "c"}));
    QCOMPARE(scheduler.classOf(older), std::optional<JobClass>(JobClass::Thumbnail));
    QVERIFY(scheduler.isQueued(older));
    scheduler.finished(current);
    QCOMPARE(started, QStringList({"t1", "c", "t1 again"}));
    QCOMPARE(scheduler.classOf(current), std::nullopt);
    QCOMPARE(scheduler.runningTotal(), 1);
  }

  // At destruction every queued waiter is answered and every running job stopped.
  void destructionAnswersEveryone()
  {
    int withdrawnCalls = 0;
    int stopCalls = 0;
    CancelToken token;
    {
      JobScheduler scheduler(SchedulingLimits::forCores(1));
      scheduler.submit(
          {JobClass::Current, false, [&](const CancelToken &t) { token = t; }, {}, [&] { ++stopCalls; }});
      for (int i = 0; i < 3; ++i)
        scheduler.submit({JobClass::Thumbnail, false, {}, [&] { ++withdrawnCalls; }, {}});
    }
    QCOMPARE(withdrawnCalls, 3);
    QCOMPARE(stopCalls, 1);
    QVERIFY(token.isWithdrawn());
  }

  // A job that ends inside its own start (nothing to do) frees its slot for
  // the next at once.
  void jobEndingAtStartFreesItsSlot()
  {
    JobScheduler scheduler(SchedulingLimits::forCores(1));
    int started = 0;
    JobScheduler *owner = &scheduler;
    QList<JobScheduler::JobId> ids;
    for (int i = 0; i < 3; ++i)
      ids.append(scheduler.submit({JobClass::Neighbour, false,
                                   [&started, owner, &ids, i](const CancelToken &) {
                                     ++started;
                                     if (i < ids.size())
                                       owner->finished(ids.at(i));
                                   },
                                   {},
                                   {}}));
    // The first starts inside submit, before its id is known: it stays.
    QCOMPARE(started, 1);
    scheduler.finished(ids.at(0));
    QCOMPARE(started, 3);
    QCOMPARE(scheduler.runningTotal(), 0);
  }
};

QZ_TEST_MAIN(TestJobScheduler)
#include "tst_job_scheduler.moc"
