#pragma once
// Decodes the neighbours of the image on screen ahead of time, so that a
// step after a short pause paints the next picture from memory.
//
// After each change of the current image, once a short settling delay has
// passed without another step, the preloader asks for the current picture
// at display size (the same request the image area makes, so both share one
// decode; the area's request gives it the current picture's class), and only
// once it has arrived, and the settling delay has passed again, asks for the
// neighbours: more of them in
// the direction of travel, at display size, with the neighbour priority; a
// converted format is first converted ahead of time through the converter's
// preload path. Every step takes back the queued decodes and waiting
// conversions no longer wanted and stops the decodes running for pictures no
// longer wanted (a held key leaves only the newest request waiting, and of
// the running ones only the first started, which the screen may show in
// passing), and trims the
// decoded pictures to the keep-set {previous, current, planned neighbours},
// with full resolution only for the current one.
//
// Concurrency policy: lives on the interface thread, like the state, the
// loader and the converter it drives; it never waits: each step's work is a
// coroutine that gives up as soon as a newer step has begun.

#include "services/decode/image_decode.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <chrono>
#include <optional>

class ImageLoader;
class ViewerPageState;
class WicConverter;

/// How far ahead to decode, and the memory the neighbours may hold.
struct PreloadLimits
{
  int ahead = 2;                           ///< images in the direction of travel
  int behind = 1;                          ///< images the other way
  qint64 byteBudget = 160LL * 1024 * 1024; ///< decoded bytes all neighbours together may hold
};

/// The neighbours of files[index] to decode ahead, most wanted first: the
/// `ahead` next ones in the direction of travel (+1 forward, -1 backward),
/// then the `behind` ones the other way, wrapping around like stepping does;
/// never the current image, never one twice, and only as many as the budget
/// holds at bytesPerPicture each.
QStringList preloadPlan(const QStringList &files, qint64 index, int direction, const PreloadLimits &limits,
                        qint64 bytesPerPicture);

class Preloader : public QObject
{
  Q_OBJECT
public:
  /// Follows state from now on. displayBox: the screen's size in device
  /// pixels; pictures are decoded to fit in it.
  Preloader(const ViewerPageState &state, ImageLoader &loader, WicConverter &converter, QSize displayBox,
            QObject *parent = nullptr);

  /// The size every picture shown fitted is decoded at: the image area must
  /// ask the loader for the current picture with exactly this size to find
  /// the preloaded ones.
  DecodeSize displaySize() const { return DecodeSize::withinBox(m_displayBox); }
  /// Another screen: later decodes use its size.
  void setDisplayBox(QSize box);
  void setLimits(const PreloadLimits &limits);
  /// The pause after the current picture arrives before neighbours are asked.
  void setSettleDelay(std::chrono::milliseconds delay) { m_settle = delay; }

  /// The neighbours planned for the current image, most wanted first.
  const QStringList &planned() const { return m_planned; }

Q_SIGNALS:
  /// The neighbours' decodes (or conversions) have just been asked.
  void neighboursRequested(const QStringList &paths);

private:
  void onStateChanged();
  QFuture<void> follow(quint64 step, QString current);
  void requestNeighbours(quint64 step);
  QFuture<void> preloadConverted(quint64 step, QString path);
  /// Notes the PNG a converted image is decoded from, inside the keep-set.
  void keepConverted(const QString &path, const QString &converted);
  /// The path the loader decodes for an image, when known.
  std::optional<QString> decodedPath(const QString &path) const;

  const ViewerPageState &m_state;
  ImageLoader &m_loader;
  WicConverter &m_converter;
  QSize m_displayBox;
  PreloadLimits m_limits;
  std::chrono::milliseconds m_settle{30};

  QStringList m_files; // the list the last step was taken in
  qint64 m_index = -1;
  qint64 m_generation = -1;
  std::optional<QString> m_current;
  int m_direction = 1;
  quint64 m_step = 0; // raised by every change of the current image
  QStringList m_planned;
  QSet<QString> m_keep; // the decoded paths the loader keeps
  QHash<QString, QString> m_converted; // image path -> its converted PNG
};
