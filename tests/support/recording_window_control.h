#pragma once
// A WindowControl that records every operation, in order, as a line of text
// ("setBounds x=.. y=..", "isMaximized", ...) and answers with values the
// test sets. Every operation completes at once.

#include "platform/window_control.h"

#include <QStringList>

#include <optional>

class RecordingWindowControl : public WindowControl
{
public:
  QStringList calls;
  bool fullScreen = false;
  bool maximized = false;
  bool minimized = false;
  QRectF bounds{10, 10, 1280, 720};
  std::optional<QRectF> restoredBounds; ///< what unmaximize() makes the bounds, when set

  QFuture<void> ensureInitialized() override;
  QFuture<void> waitUntilReadyToShow() override;
  QFuture<void> setTitleBarHidden(bool hidden, bool windowButtonVisibility) override;
  QFuture<bool> isFullScreen() override;
  QFuture<void> setFullScreen(bool value) override;
  QFuture<bool> isMaximized() override;
  QFuture<void> maximize() override;
  QFuture<void> unmaximize() override;
  QFuture<bool> isMinimized() override;
  QFuture<void> restore() override;
  QFuture<void> minimize() override;
  QFuture<void> close() override;
  QFuture<void> show() override;
  QFuture<QRectF> getBounds() override;
  QFuture<void> setBounds(const WindowBounds &b) override;
  QFuture<void> setMinimumSize(const QSizeF &size) override;
  QFuture<void> setTitle(const QString &title) override;
  QFuture<void> startDragging() override;

private:
  QFuture<void> record(const QString &call);
};
