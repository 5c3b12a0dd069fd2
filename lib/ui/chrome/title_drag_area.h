#pragma once
// The middle of the title bar: shows the title centred on one line, cut
// with an ellipsis, in white at 12.5; a press-and-move moves the window (a
// system move, unless the window is in full screen) and a double click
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

class TitleDragArea : public QWidget
{
  Q_OBJECT
public:
  TitleDragArea(WindowControl &control, QWidget *parent = nullptr);

  void setTitle(const QString &title);
  QString title() const { return m_title; }
  /// What is drawn at the current width.
  QString shownTitle() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  static QFuture<void> moveWindow(QPointer<TitleDragArea> self);
  static QFuture<void> toggleMaximized(QPointer<TitleDragArea> self);

  WindowControl &m_control;
  QString m_title;
  QPoint m_pressPos;
  bool m_pressed = false;
  bool m_moveStarted = false;
};
