#pragma once
// The one path from an image file to pixels on screen, for the main picture
// and for every thumbnail: the converter gives the path to decode (the file
// itself, or a converted PNG), the image loader decodes it, and this widget
// shows a progress ring while either is pending, then the picture with its
// fit, or the failure state. The identity key (path + "#" + generation) is
// the objectName: a new key loads anew, while the previous picture stays on
// screen until the next one is ready (gapless).
//
// The main picture is decoded first at the screen's size with the current
// image's priority (a preloaded neighbour is already in the loader's cache),
// then, once it has stayed a moment or is zoomed into, at full resolution,
// swapped in with its halved copies so nothing moves or blurs: the
// screen-size picture stays what is drawn wherever it has a pixel per
// device pixel, so the swap changes nothing on screen until the view is
// zoomed past it. While a key
// is held, pictures of earlier steps that finish decoding are shown in
// passing until the current one is ready. It is painted from the halved
// copy nearest its size on screen (made off the interface thread), turned
// by quarter turns and moved by the view transform; during a zoom, from the
// copy just smaller than its size on screen (a frame's worth of pixels),
// refined once the zoom rests. An animated GIF or WebP plays. A thumbnail is decoded 160
// pixels wide (never enlarged), with the thumbnails' priority.
//
// Concurrency policy: loading is a coroutine on the interface thread that
// nobody waits for; after each wait it checks that the widget still exists
// (QPointer) and still shows the same key, and drops the answer otherwise.
// Decoding, halving and frame decoding run on pools, never here.

#include "services/decode/image_decode.h"
#include "viewer/view_geometry.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QPromise>
#include <QTransform>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "ui/image/reduced_copies.h"
#include "ui/image/unreadable_text.h"

class AnimationPlayer;
class ImageLoader;
class ProgressRing;
class QTimer;
class Settings;
class ThumbnailProvider;
class WicConverter;

class SmartImage : public QWidget
{
  Q_OBJECT
public:
  enum class Role {
    Main,      ///< full size; the failure state is a sentence
    Thumbnail, ///< 160 pixels wide; the failure state is an icon
  };
  enum class Status {
    Empty,   ///< no source yet
    Pending, ///< the display path or the decode is on its way
    Shown,   ///< the picture of the current key is on screen
    Broken,  ///< the failure state
  };
  static constexpr int kThumbnailWidth = 160;

  SmartImage(Role role, WicConverter &converter, ImageLoader &images, Settings &settings,
             QWidget *parent = nullptr);
  /// A thumbnail taken from the strip's provider (disk cache for large files).
  SmartImage(ThumbnailProvider &thumbnails, WicConverter &converter, ImageLoader &images, Settings &settings,
             QWidget *parent = nullptr);
  ~SmartImage() override;

  /// Shows the image at path under the identity key; nothing happens when the
  /// key is the one shown. An empty path shows nothing.
  void setSource(const QString &path, const QString &key);
  QString path() const { return m_path; }
  /// The path handed to the loader, once the converter answered.
  std::optional<QString> displayPath() const { return m_displayPath; }
  Status status() const { return m_status; }
  /// Why the failure state is shown (Unknown otherwise).
  UnreadableReason failureReason() const { return m_failure; }
  /// A conversion is under way for the key shown: the previous picture, if
  /// any, is dimmed under the progress ring, so it is not taken for this file.
  bool converting() const { return m_converting; }
  /// The picture on screen (the previous key's while the next is pending).
  QImage picture() const { return m_picture; }
  /// The size of the whole picture of the key shown, orientation applied.
  QSize pictureFullSize() const { return m_fullSize; }
  /// The halved copies of the picture are made (a large picture paints from them).
  bool hasReducedCopies() const { return !m_copies.isEmpty(); }
  /// A copy of the picture as drawn at the present scale is there (a repaint
  /// copies it instead of filtering again).
  bool hasScreenCopy() const { return !m_screenCopy.image.isNull(); }
  /// The view's scale changed a moment ago: frames are drawn from the
  /// smaller copies until it rests.
  bool zooming() const { return m_zooming; }

  /// The size the main picture is first decoded at (the screen's, so that it
  /// shows quickly and preloaded neighbours are found); its full resolution
  /// follows once it has stayed on screen a moment. Full by default.
  void setScreenDecodeSize(DecodeSize size) { m_screenSize = size; }
  /// The size a main picture is decoded at while pictures follow each other
  /// quickly (a held key): half the screen's, which JPEG decodes by DCT
  /// scaling at a fraction of the cost; the screen-size picture replaces it
  /// once the steps stop. The screen size when that is the full one.
  DecodeSize passingDecodeSize() const;
  /// Steps closer together than this are a held key (or quick presses).
  static constexpr std::chrono::milliseconds kPassingGap{100};

  void setFit(ViewGeometry::Fit fit);
  /// Quarter turns clockwise, as a layout rotation (main picture).
  void setTurns(qint64 turns);
  /// The view transform, content to widget coordinates (main picture).
  void setViewTransform(const QTransform &view);
  /// A zoom gesture (wheel, pinch) moves the view: until it rests, frames
  /// are drawn from the copy just smaller than the size on screen, within
  /// a 60 Hz frame, and no copy at the size on screen is made.
  void noteZoomGesture();
  /// Corners rounded to this radius, the content clipped with anti-aliasing.
  void setCornerRadius(qreal radius);
  /// A border of this width drawn inside the box; transparent draws none.
  void setBorder(qreal width, const QColor &colour);

  /// Draws the content into painter over box (the widget's paint, exposed for
  /// benchmarks).
  void paintContent(QPainter &painter, const QRectF &box);

Q_SIGNALS:
  /// The status changed, or a new picture (or animation frame) is on screen.
  void updated();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  QFuture<void> load(QString path, QString key);
  QFuture<void> makeReducedCopies(QString key);
  /// Finished after this widget's next paint (at once when hidden; after
  /// 100 ms at most).
  QFuture<void> nextPaint();
  QFuture<void> loadFullResolution(QString display, QString key);
  /// After a picture shown at the passing size: once the steps have stopped
  /// (kPassingGap after the last), decodes it at the screen's size and
  /// swaps it in. Finished when done, or when another key came.
  QFuture<void> loadScreenSize(QString display, QString key);
  /// A picture of an older key, decoded while a key was held, shown until
  /// the current one is ready.
  void showInPassing(quint64 request, const DecodedImage &decoded);
  bool zoomedIn() const;
  void setStatus(Status status);
  void showFailure(UnreadableReason reason);
  void setConverting(bool converting);
  /// Lets go of the picture, its copies and its screen copy; a large one is
  /// freed in the background, off the next frame.
  void dropPictures();
  void showPicture(const QImage &picture, QSize fullSize);
  void showFrame(const QImage &frame);
  void placeRing();
  /// Where a picture of this size goes when drawn over box (turns, fit, view).
  QTransform toBox(QSize picture, const QRectF &box) const;
  /// Device pixels per picture pixel under that transform.
  static double devicePixelsPerPixel(const QTransform &pictureToView, qreal dpr);
  /// The picture a drawing over box takes its pixels from, and its copies.
  struct Drawn
  {
    const QImage *picture;
    const ReducedCopies *copies;
    QTransform toView; // picture to widget coordinates
    double onScreen;   // device pixels per picture pixel
  };
  Drawn drawnPicture(const QRectF &box, qreal dpr) const;
  /// Halved copies made for the picture on screen: repaints only if they
  /// change what is drawn.
  void showCopies(ReducedCopies copies);
  /// Whether the copy at the size on screen is there for this drawing; if
  /// not, and one would serve, it is asked for (painted when it comes).
  bool screenCopyReady(const QRectF &box, const Drawn &drawn, qreal dpr);
  bool paintScreenCopy(QPainter &painter, const QRectF &box, const Drawn &drawn);
  void makeScreenCopy();

  const Role m_role;
  WicConverter &m_converter;
  ImageLoader &m_images;
  ThumbnailProvider *m_thumbnails = nullptr; // none: thumbnails straight from the loader
  Settings &m_settings;
  QString m_path;
  std::optional<QString> m_displayPath;
  Status m_status = Status::Empty;
  UnreadableReason m_failure = UnreadableReason::Unknown;
  bool m_converting = false;
  QImage m_picture;
  ReducedCopies m_copies; // made for m_picture; empty while on their way
  /// The screen-size picture the full resolution (m_picture) replaced, and
  /// its copies; null before and without that swap.
  QImage m_fitted;
  ReducedCopies m_fittedCopies;
  /// The picture drawn exactly as a direct paint draws it at one scale
  /// (the nearest halved copy, filtered, at the same sub-pixel phase), in
  /// device pixels: a repaint or a pan copies it 1:1, and its arrival
  /// changes nothing on screen. Made off the interface thread; until it
  /// matches the scale shown, the halved copy is drawn filtered.
  struct ScreenCopy
  {
    QImage image;       // device pixels, transparent around the picture
    QSize size;         // the image's, asked for
    qint64 picture = 0; // the cacheKey of the picture drawn
    double scale = 0;
    int quarter = 0;
    QTransform toDevice; // the drawn copy to this image's pixels
    QPointF phase;       // the picture's top-left corner in this image (device pixels)
    bool matches(qint64 p, double s, int q) const
    {
      return picture == p && quarter == q && std::abs(scale - s) < 1e-9;
    }
  };
  ScreenCopy m_screenCopy;
  ScreenCopy m_screenCopyWanted;   // the next one to make
  bool m_makingScreenCopy = false; // one job at a time
  QSize m_fullSize;
  ViewGeometry::Fit m_fit = ViewGeometry::Fit::Contain;
  qint64 m_turns = 0;
  QTransform m_view;
  bool m_zooming = false; // the scale changed less than a moment ago
  QTimer *m_zoomRest;     // ends m_zooming
  QTimer *m_convertingSoon; // says "converting" once the answer is late
  qreal m_radius = 0;
  qreal m_borderWidth = 0;
  QColor m_borderColour = Qt::transparent;
  DecodeSize m_screenSize;
  QElapsedTimer m_sinceSource; // since the last new main source
  bool m_passing = false;      // that source came within kPassingGap of the one before
  quint64 m_requests = 0;                               // raised by every new source
  quint64 m_shownRequest = 0;                           // the newest request whose picture is on screen
  std::shared_ptr<QPromise<void>> m_fullResolutionGate; // opened early by a zoom
  std::shared_ptr<QPromise<void>> m_nextPaint;          // see nextPaint()
  ProgressRing *m_ring;
  AnimationPlayer *m_player = nullptr;
};
