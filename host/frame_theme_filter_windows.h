#pragma once
// The frames of the program's top-level windows follow the system's app
// theme: set when each native window is created, and again when Windows
// says the theme may have changed. Needs Qt for Windows (not built on the
// Linux machines); the Win32 calls are in win32/frame_theme.*.

#include <QAbstractNativeEventFilter>
#include <QObject>

class QApplication;

class FrameThemeFilter : public QObject, public QAbstractNativeEventFilter
{
public:
  /// Watches the application's windows and native messages.
  void install(QApplication &application);

  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};
