#pragma once
// The middle of the title bar: shows the title on one line, centred on the
// window where it fits, cut with an ellipsis, in white at 12.5. A
// press-and-move past the system's drag distance moves the window (a system
// move, unless the window is in full screen; a maximised window is first
// restored under the pointer), keeping the grabbed point under the pointer;
// a double click
// maximises a restored window or restores a maximised one. Its whole
// rectangle reacts, the empty parts beside the text included.
//
// Concurrency policy: interface thread. Each gesture asks the window control
// first and acts on the answer; an answer that reaches an area already gone
// is dropped, and a failed request does nothing.

#include <QFuture>
#include <QPointer>
#include <QWidget>

class WindowControl;

/// Where a window restored from maximised puts its top-left corner so that
/// the point grabbed in it (grab, in the window of size before) lies under
/// pointer at its new size after: at the same fraction of the width, at the
/// same height.
QPointF restoredWindowCorner(const QPointF &grab, const QSizeF &before, const QSizeF &after,
                             const QPointF &pointer);

class TitleDragArea : public QWidget
{
  Q_OBJECT
public:
  TitleDragArea(WindowControl &control, QWidget *parent = nullptr);

  void setTitle(const QString &title);
  QString title() const { return m_title; }
  /// What is drawn at the current width.
  QString shownTitle() const;
  /// Where it is drawn: centred on the title bar when it fits there.
  QRect titleRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void moveEvent(QMoveEvent *event) override;

private:
  /// grab: the pressed point in the window; press and pointer: where it was
  /// pressed and where it is now, on screen.
  static QFuture<void> moveWindow(QPointer<TitleDragArea> self, QPoint grab, QPoint press, QPoint pointer);
  static QFuture<void> toggleMaximized(QPointer<TitleDragArea> self);

  WindowControl &m_control;
  QString m_title;
  QPoint m_pressPos;
  bool m_pressed = false;
  bool m_moveStarted = false;
};
