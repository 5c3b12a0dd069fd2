#pragma once
// Test helpers for the converter program: a running quelt_zalb_worker, and
// pictures made with real encoders (Qt, heif-enc, JxrEncApp, tiffcp).

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace workertest {

/// The converter beside the test executables.
QString workerProgram();

/// A running converter. Requests are written as given, replies read line by line.
class WorkerProcess
{
public:
  WorkerProcess();
  ~WorkerProcess();

  bool isRunning() const { return m_process.state() == QProcess::Running; }
  QProcess &process() { return m_process; }

  /// Writes `bytes` in one write, then waits for `count` reply lines (without line ends).
  /// Fewer lines come back if the converter stays silent for `timeoutMs`.
  QStringList send(const QByteArray &bytes, int count, int timeoutMs = 60000);
  /// One request line "source|destination"; gives its reply line.
  QString convert(const QString &source, const QString &destination, int timeoutMs = 60000);

private:
  QProcess m_process;
  QByteArray m_pending;
};

/// Runs a tool with separate arguments; true when it exited with code 0.
bool runTool(const QString &program, const QStringList &arguments, int timeoutMs = 60000);
/// True when a program of that name is on PATH.
bool hasTool(const QString &program);

/// A picture whose left half is `left` and right half is `right`.
QImage halves(QSize size, QColor left, QColor right);
/// A 24-bit BMP file (what JxrEncApp reads).
QByteArray bmp24(const QImage &image);
/// A JPEG (from Qt's writer) with an EXIF block declaring `orientation`.
QByteArray jpegWithOrientation(const QImage &image, int orientation);
/// A JPEG from Qt's writer.
QByteArray jpeg(const QImage &image, int quality = 95);

/// True when every channel of `actual` is within `tolerance` of `expected`.
bool closeTo(QColor actual, QColor expected, int tolerance);

} // namespace workertest
