#pragma once
// The page's message bar: a band across the bottom of its parent showing one
// text for a few seconds; a newer text replaces the older one and gets the
// full time. It lies over the page's content and lets clicks beside it pass.

#include <QColor>
#include <QTimer>
#include <QWidget>

class ToastBar : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kShownMs = 3000;

  explicit ToastBar(QWidget *parent);

  /// Shows text for kShownMs from now.
  void showMessage(const QString &text);
  QString text() const { return m_text; }
  /// Background and text colours (the inverse of the page's).
  void setColours(const QColor &background, const QColor &foreground);

protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void placeAtBottom();

  QString m_text;
  QColor m_background = QColor(0x31, 0x30, 0x33);
  QColor m_foreground = QColor(0xF4, 0xEF, 0xF4);
  QTimer m_timer;
};
