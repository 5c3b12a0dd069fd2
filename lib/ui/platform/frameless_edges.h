#pragma once
// Lets the user resize a frameless window from its edges and corners: near an
// edge the pointer shows a resize cursor and a press hands the resize to the
// window system (QWindow::startSystemResize), which works on Windows, X11 and
// Wayland alike. Inactive while the window is maximised or full screen.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

class FramelessEdges : public QObject
{
  Q_OBJECT
public:
  /// Watches the pointer over the whole window, children included.
  explicit FramelessEdges(QWidget *window, int borderWidth = 6);

  /// The edges a point in window coordinates is near, none when resizing is off.
  Qt::Edges edgesAt(const QPoint &windowPoint) const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void attachToNativeWindow();
  void showCursorFor(Qt::Edges edges);

  QPointer<QWidget> m_window;
  QPointer<QWindow> m_native;
  int m_border;
  bool m_cursorOverridden = false;
};
