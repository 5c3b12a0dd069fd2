#include "ui/image/animation_player.h"

#include "platform/regular_file.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <algorithm>

namespace {

/// The delay of a frame on screen: browsers show frames of 10 ms or less
/// for 100 ms, so animations made for them run at the speed meant.
int shownDelay(int delayMs) { return delayMs <= 10 ? 100 : delayMs; }

QByteArray animatedFormatOf(const QByteArray &head)
{
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
    return "gif";
  if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
    return "webp";
  return {};
}

} // namespace

struct AnimationPlayer::Reader
{
  QString path;
  QByteArray format;
  std::unique_ptr<QFile> file;
  std::unique_ptr<QImageReader> reader;
  int framesRead = 0;
  bool checked = false;

  bool open()
  {
    reader.reset();
    // A FIFO or device swapped in for the file never holds the frame thread.
    file = std::move(openRegularFile(path).file);
    if (!file)
      return false;
    format = animatedFormatOf(file->peek(16));
    if (format.isEmpty())
      return false;
    reader = std::make_unique<QImageReader>(file.get(), format);
    reader->setAutoDetectImageFormat(false);
    framesRead = 0;
    return true;
  }

  /// The next frame, from the start again after the last one.
  Frame next()
  {
    if (!checked) {
      checked = true;
      if (!open() || !reader->supportsAnimation() || reader->imageCount() == 1)
        return {};
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      QImage image;
      if (reader && reader->read(&image) && !image.isNull()) {
        ++framesRead;
        if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb)
          image.convertToColorSpace(QColorSpace::SRgb);
        return {image, reader->nextImageDelay(), true};
      }
      // The end, or a damaged frame: a file that gave frames starts over;
      // one that gave none stops.
      if (framesRead == 0 || !open())
        return {};
    }
    return {};
  }
};

AnimationPlayer::AnimationPlayer(QObject *parent) : QObject(parent)
{
  m_pool.setMaxThreadCount(1);
  m_delay.setSingleShot(true);
  connect(&m_delay, &QTimer::timeout, this, [this] {
    m_due = true;
    showPending();
  });
}

AnimationPlayer::~AnimationPlayer()
{
  stop();
  m_pool.waitForDone(); // a running frame decode is bounded by the decode checks
}

void AnimationPlayer::start(const QString &path)
{
  stop();
  m_state = std::make_shared<Reader>();
  m_state->path = path;
  m_first = true;
  m_due = true;
  requestFrame();
}

void AnimationPlayer::stop()
{
  ++m_ticket;
  m_state.reset();
  m_delay.stop();
  m_decoding = false;
  m_pending = {};
}

void AnimationPlayer::setPaused(bool paused)
{
  if (paused == m_paused)
    return;
  m_paused = paused;
  if (paused)
    m_delay.stop(); // the frame on screen stays; when going on, it is due
  else if (m_state) {
    m_due = true;
    showPending();
    requestFrame();
  }
}

void AnimationPlayer::requestFrame()
{
  if (!m_state || m_paused || m_decoding || m_pending.ok)
    return;
  m_decoding = true;
  const quint64 ticket = m_ticket;
  m_pool.start([this, ticket, state = m_state] {
    const Frame frame = state->next();
    // The pool is waited for in the destructor: this object outlives the job.
    QMetaObject::invokeMethod(
        this, [this, ticket, frame] { frameDecoded(ticket, frame); }, Qt::QueuedConnection);
  });
}

void AnimationPlayer::frameDecoded(quint64 ticket, const Frame &frame)
{
  if (ticket != m_ticket)
    return;
  m_decoding = false;
  if (!frame.ok) {
    stop(); // not animated, or unreadable: the first frame stays
    return;
  }
  m_pending = frame;
  showPending();
}

void AnimationPlayer::showPending()
{
  if (!m_pending.ok || !m_due || m_paused)
    return;
  const Frame frame = std::exchange(m_pending, {});
  m_due = false;
  if (!std::exchange(m_first, false))
    Q_EMIT frameReady(frame.image); // the first frame is on screen already
  m_delay.start(shownDelay(frame.delayMs));
  requestFrame(); // one frame ahead, no more
}
