/*
 * Runs the converter as a child process, exchanges lines with it, and builds picture files in
 * memory for it to read. Requests go through send(), which keeps surplus reply bytes in m_pending
 * for the next call, so replies are handed out strictly in the order they arrive. The picture
 * builders put file headers together byte by byte where Qt's writer is not used or cannot set the
 * field.
 */
#include "support/worker_process.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageWriter>
#include <QStandardPaths>
#include <QtEndian>

namespace workertest {

QString workerProgram()
{
  return QCoreApplication::applicationDirPath() + QStringLiteral("/quelt_zalb_worker");
}

WorkerProcess::WorkerProcess()
{
  // Errors go to the test's own error output, so the reply stream holds nothing but standard
  // output.
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.start(workerProgram(), {});
  m_process.waitForStarted(10000);
}

WorkerProcess::~WorkerProcess()
{
  if (m_process.state() != QProcess::NotRunning) {
    // Closing the channel gives the child an end of input, its chance to leave by itself; it is
    // killed only after 10 s.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
      m_process.kill();
      m_process.waitForFinished(2000);
    }
  }
}

QStringList WorkerProcess::send(const QByteArray &bytes, int count, int timeoutMs)
{
  m_process.write(bytes);
  m_process.waitForBytesWritten(timeoutMs);
  QStringList lines;
  // The deadline covers all the replies together and starts after the write, which has a wait of
  // its own.
  QDeadlineTimer deadline(timeoutMs);
  while (lines.size() < count) {
    // Buffered lines are used up before the deadline is looked at. An unfinished line stays in
    // m_pending until its newline comes.
    const qsizetype newline = m_pending.indexOf('\n');
    if (newline >= 0) {
      lines << QString::fromUtf8(m_pending.left(newline));
      m_pending.remove(0, newline + 1);
      continue;
    }
    if (deadline.hasExpired())
      break;
    // The floor of 1 ms matters because a negative wait would mean no limit. Bytes that arrived
    // earlier raise no new signal, hence the bytesAvailable() check, which also lets the last
    // output of an ended process be read.
    if (!m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))) && m_process.bytesAvailable() == 0) {
      if (m_process.state() != QProcess::Running)
        break;
      continue;
    }
    m_pending.append(m_process.readAllStandardOutput());
  }
  return lines;
}

QString WorkerProcess::convert(const QString &source, const QString &destination, int timeoutMs)
{
  const QStringList reply = send((source + u'|' + destination + u'\n').toUtf8(), 1, timeoutMs);
  return reply.isEmpty() ? QString() : reply.first();
}

bool runTool(const QString &program, const QStringList &arguments, int timeoutMs)
{
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // This is also false when the program could not be started.
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(2000);
    return false;
  }
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool hasTool(const QString &program)
{
  return !QStandardPaths::findExecutable(program).isEmpty();
}

QImage halves(QSize size, QColor left, QColor right)
{
  QImage image(size, QImage::Format_RGB32);
  // With an odd width the right half is wider: for 5 columns, 5 / 2 = 2, so columns 0 and 1 are
  // left and 2 to 4 right.
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      image.setPixelColor(x, y, x < size.width() / 2 ? left : right);
  return image;
}

namespace {

// The type of the argument sets how many bytes are written, so callers cast each value to its
// field's width.
template <typename T>
void put(QByteArray &out, T value)
{
  char bytes[sizeof(T)];
  qToLittleEndian(value, bytes);
  out.append(bytes, sizeof(T));
}

template <typename T>
void putBig(QByteArray &out, T value)
{
  char bytes[sizeof(T)];
  qToBigEndian(value, bytes);
  out.append(bytes, sizeof(T));
}

} // namespace

QByteArray bmp24(const QImage &image)
{
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes, stored as 12.
  const int rowBytes = (rgb.width() * 3 + 3) / 4 * 4;
  QByteArray pixels;
  for (int y = rgb.height() - 1; y >= 0; --y) { // bottom-up rows, BGR
    const uchar *line = rgb.constScanLine(y);
    QByteArray row;
    for (int x = 0; x < rgb.width(); ++x) {
      row.append(char(line[3 * x + 2]));
      row.append(char(line[3 * x + 1]));
      row.append(char(line[3 * x]));
    }
    row.append(QByteArray(rowBytes - row.size(), '\0'));
    pixels.append(row);
  }
  QByteArray out("BM");
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
  // pixels.
  put(out, quint32(54 + pixels.size()));
  put(out, quint32(0));
  put(out, quint32(54));
  put(out, quint32(40));
  put(out, qint32(rgb.width()));
  put(out, qint32(rgb.height()));
  put(out, quint16(1));
  put(out, quint16(24));
  put(out, quint32(0));
  put(out, quint32(pixels.size()));
  put(out, qint32(2835));
  put(out, qint32(2835));
  put(out, quint32(0));
  put(out, quint32(0));
  return out + pixels;
}

QByteArray jpeg(const QImage &image, int quality)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  writer.write(image);
  return bytes;
}

QByteArray jpegWithOrientation(const QImage &image, int orientation)
{
  const QByteArray plain = jpeg(image);
  // APP1 "Exif": a big-endian TIFF block whose IFD0 holds only the orientation.
  QByteArray tiff("MM\0*", 4);
  // The directory follows at offset 8, after the 4 bytes above and this offset itself. The 2-byte
  // orientation is filled up with zeros to the 4-byte value field, and the last zero says that no
  // further directory follows.
  putBig(tiff, quint32(8));
  putBig(tiff, quint16(1));
  putBig(tiff, quint16(0x0112));
  putBig(tiff, quint16(3));
  putBig(tiff, quint32(1));
  putBig(tiff, quint16(orientation));
  putBig(tiff, quint16(0));
  putBig(tiff, quint32(0));
  QByteArray app1("\xFF\xE1", 2);
  // The length counts its own 2 bytes but not the marker: 2 + 6 + 26 = 34.
  putBig(app1, quint16(2 + 6 + tiff.size()));
  app1.append(QByteArray("Exif\0\0", 6));
  app1.append(tiff);
  // The block goes right after the 2-byte start-of-image marker.
  return plain.left(2) + app1 + plain.mid(2);
}

bool closeTo(QColor actual, QColor expected, int tolerance)
{
  return std::abs(actual.red() - expected.red()) <= tolerance
         && std::abs(actual.green() - expected.green()) <= tolerance
         && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace workertest
