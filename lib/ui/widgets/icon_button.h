#pragma once
// A round icon button of 40 x 40 holding a tinted 24 icon: the toolbar's
// buttons. It never takes the keyboard focus, so keys stay with the page.

#include <QAbstractButton>
#include <QColor>

class IconButton : public QAbstractButton
{
  Q_OBJECT
public:
  explicit IconButton(const QString &iconName, QWidget *parent = nullptr);

  void setIconName(const QString &name);
  QString iconName() const { return m_iconName; }
  /// The icon's colour while enabled; disabled it is drawn at 38 %.
  void setColour(const QColor &colour);
  QColor colour() const { return m_colour; }

  QSize sizeHint() const override { return {40, 40}; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  QString m_iconName;
  QColor m_colour = Qt::white;
  bool m_hovered = false;
};
