#pragma once
// Window control acting directly on a Qt top-level widget. Every operation
// is carried out at once and answers with a finished future, except a
// maximise right after show, which waits for the window's first exposure (and
// finishes too when the window goes away first; it never refers back to the
// control, which may be destroyed before the window). The widget's state
// changes are reported to listeners as window events.

#include "platform/window_control.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QtWindowControl : public QObject, public WindowControl
{
  Q_OBJECT
public:
  explicit QtWindowControl(QWidget *window, QObject *parent = nullptr);

  QFuture<void> ensureInitialized() override;
  QFuture<void> waitUntilReadyToShow() override;
  QFuture<void> setTitleBarHidden(bool hidden, bool windowButtonVisibility) override;
  QFuture<bool> isFullScreen() override;
  QFuture<void> setFullScreen(bool fullScreen) override;
  QFuture<bool> isMaximized() override;
  QFuture<void> maximize() override;
  QFuture<void> unmaximize() override;
  QFuture<bool> isMinimized() override;
  QFuture<void> restore() override;
  QFuture<void> minimize() override;
  QFuture<void> close() override;
  QFuture<void> show() override;
  QFuture<QRectF> getBounds() override;
  QFuture<void> setBounds(const WindowBounds &bounds) override;
  QFuture<void> setMinimumSize(const QSizeF &size) override;
  QFuture<void> setTitle(const QString &title) override;
  QFuture<void> startDragging() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void reportStateChange(Qt::WindowStates before, Qt::WindowStates now);

  QPointer<QWidget> m_window;
  bool m_showPending = false; // show() asked, the window not mapped yet
  Qt::WindowStates m_stateBeforeFullScreen = Qt::WindowNoState;
};
