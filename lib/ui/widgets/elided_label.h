#pragma once
// One line of text that takes the width it is given and ends with an
// ellipsis when the text does not fit. text() is always the whole text.

#include <QColor>
#include <QWidget>

class ElidedLabel : public QWidget
{
  Q_OBJECT
public:
  explicit ElidedLabel(QWidget *parent = nullptr);

  void setText(const QString &text);
  QString text() const { return m_text; }
  /// What is drawn at the current width.
  QString shownText() const;
  void setColour(const QColor &colour);
  QColor colour() const { return m_colour; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_text;
  QColor m_colour = Qt::black;
};
