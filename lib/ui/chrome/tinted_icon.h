#pragma once
// A Material icon of assets/icons/ at a fixed size in one colour, as a
// widget that lets clicks through to the button around it.

#include <QColor>
#include <QWidget>

class TintedIcon : public QWidget
{
  Q_OBJECT
public:
  TintedIcon(const QString &name, int size, const QColor &colour, QWidget *parent = nullptr);

  void set(const QString &name, const QColor &colour);
  QString name() const { return m_name; }
  QColor colour() const { return m_colour; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_name;
  int m_size;
  QColor m_colour;
};
