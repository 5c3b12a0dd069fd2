#pragma once
// Plays an animated GIF or WebP frame by frame with the file's own delays.
// Only the next frame is ever decoded ahead, and only while playing: a
// paused or hidden animation decodes nothing.
//
// Concurrency policy: the reader lives in a small state shared with one job
// at a time on a single-thread pool of the player's own; the interface
// thread asks for one frame, then waits (without blocking) for it before
// asking for the next. Answers come back as queued calls; an answer for an
// older start() (or after stop()) is dropped by its ticket.

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class AnimationPlayer : public QObject
{
  Q_OBJECT
public:
  explicit AnimationPlayer(QObject *parent = nullptr);
  ~AnimationPlayer() override;

  /// Starts playing the file at path, already decoded once by the loader
  /// (so within the decode bounds) and shown as its first frame. A file
  /// with a single frame, or not a GIF or WebP by content, plays nothing.
  void start(const QString &path);
  /// Stops and forgets the file; nothing more is decoded.
  void stop();
  /// Holds the current frame (nothing decoded) or goes on from it.
  void setPaused(bool paused);
  bool isPlaying() const { return m_state != nullptr; }

Q_SIGNALS:
  /// The next frame is due on screen.
  void frameReady(const QImage &frame);

private:
  struct Reader;
  struct Frame
  {
    QImage image;
    int delayMs = 0;
    bool ok = false;
  };
  void requestFrame();
  void frameDecoded(quint64 ticket, const Frame &frame);
  void showPending();

  std::shared_ptr<Reader> m_state;
  quint64 m_ticket = 0;
  bool m_paused = false;
  bool m_decoding = false; // a job is running for the current ticket
  bool m_due = false;      // the delay of the frame on screen has passed
  bool m_first = true;     // the next frame is the first one, already on screen
  Frame m_pending;         // decoded, waiting for its time
  QTimer m_delay;
  QThreadPool m_pool;
};
