#pragma once
// The pan-and-zoom view of the current image, bound to the viewer state's
// transform: a drag pans, the wheel and pinch gestures zoom about the
// pointer (total scale 0.1 … 30), and the content box (the area's size,
// the picture fitted and centred in it, turned by the state's quarter
// turns) never leaves the area's edges. The toolbar's zoom and fit change
// the state, which this view only draws. Double clicks and drops are left
// to the image area around it.
//
// Concurrency policy: interface thread only; the picture arrives through
// SmartImage, which never waits.

#include <QPointF>
#include <QWidget>

#include <optional>

struct Services;
class Preloader;
class SmartImage;
class ViewerPageState;

class ImageView : public QWidget
{
  Q_OBJECT
public:
  ImageView(ViewerPageState &state, const Services &services, QWidget *parent = nullptr);

  SmartImage *picture() const { return m_picture; }
  Preloader *preloader() const { return m_preloader; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  bool event(QEvent *event) override;

private:
  void refresh();
  void zoomAbout(double factor, QPointF point);
  void panBy(QPointF delta);

  ViewerPageState &m_state;
  SmartImage *m_picture;
  Preloader *m_preloader; // neighbours decoded ahead, the keep-set of decoded pictures
  std::optional<QPointF> m_dragFrom;
};
