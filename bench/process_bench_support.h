#pragma once
// What the benchmarks that run programs as separate processes on an X
// display share: starting a program in its own process group with a clean
// profile, ending it with everything it started, and a virtual display with
// a window manager for runs without DISPLAY.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <csignal>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace pbench {

inline double nowMs()
{
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

/// Starts a program in its own process group (so that it and anything it
/// starts end together); the environment is given whole.
inline pid_t spawn(const QString &program, const QStringList &arguments, const QStringList &environment)
{
  std::vector<std::string> storage{program.toStdString()};
  for (const QString &a : arguments)
    storage.push_back(a.toStdString());
  std::vector<char *> argv;
  for (std::string &s : storage)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage;
  for (const QString &e : environment)
    envStorage.push_back(e.toStdString());
  std::vector<char *> envp;
  for (std::string &s : envStorage)
    envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

/// Wall-clock seconds, to line the trace up with time stamps a program logs.
inline double wallSeconds()
{
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

inline void killGroup(pid_t pid)
{
  if (pid <= 0)
    return;
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

inline QStringList environmentWithout(const QStringList &names)
{
  QStringList kept;
  for (char **e = environ; *e; ++e) {
    const QString entry = QString::fromLocal8Bit(*e);
    if (!names.contains(entry.section(QLatin1Char('='), 0, 0)))
      kept << entry;
  }
  return kept;
}

/// A virtual display with a window manager, for runs without DISPLAY;
/// both end with this object.
class OwnDisplay
{
public:
  bool start()
  {
    int number = 150 + int(::getpid() % 50);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
      ++number;
    m_display = QStringLiteral(":%1").arg(number);
    const QStringList env = environmentWithout({});
    m_xvfb = spawn(QStringLiteral("/usr/bin/Xvfb"),
                   {m_display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                   env);
    if (m_xvfb <= 0)
      return false;
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
      QThread::msleep(50);
    if (!QFile::exists(socket))
      return false;
    QThread::msleep(200);
    m_openbox = spawn(QStringLiteral("/usr/bin/openbox"), {},
                      environmentWithout({QStringLiteral("DISPLAY")}) << QStringLiteral("DISPLAY=") + m_display);
    QThread::msleep(800); // the window manager takes the screen
    qputenv("DISPLAY", m_display.toLocal8Bit());
    return m_openbox > 0;
  }
  ~OwnDisplay()
  {
    for (pid_t pid : {m_openbox, m_xvfb}) {
      if (pid > 0) {
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

private:
  QString m_display;
  pid_t m_xvfb = -1, m_openbox = -1;
};

/// The environment of a program run with a clean profile in the folder
/// home: no settings, no caches carried over; Qt on X.
inline QStringList cleanProfile(const QString &home)
{
  for (const char *sub : {"config", "cache", "data", "appdata", "runtime"})
    QDir(home).mkpath(QLatin1String(sub));
  QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QStringList env = environmentWithout({QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                                        QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("XDG_DATA_HOME"),
                                        QStringLiteral("APPDATA"), QStringLiteral("XDG_RUNTIME_DIR"),
                                        QStringLiteral("QT_QPA_PLATFORM")});
  env << QStringLiteral("HOME=") + home << QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/config")
      << QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/cache")
      << QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data")
      << QStringLiteral("APPDATA=") + home + QStringLiteral("/appdata") << QStringLiteral("QT_QPA_PLATFORM=xcb")
      << QStringLiteral("XDG_RUNTIME_DIR=") + home + QStringLiteral("/runtime");
  return env;
}

} // namespace pbench
