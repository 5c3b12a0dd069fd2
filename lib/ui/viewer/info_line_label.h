#pragma once
// The toolbar's information line. When it does not fit, only the file name
// is cut: the pixel size, length, date and position that follow it always
// show whole (they are short and they are what a person reads the line for).
// text() is the whole line, as for any ElidedLabel.

#include "ui/widgets/elided_label.h"

class InfoLineLabel : public ElidedLabel
{
  Q_OBJECT
public:
  explicit InfoLineLabel(QWidget *parent = nullptr);

  /// The name and the rest of the line (see infoLineParts).
  void setParts(const QString &name, const QString &rest);
  /// The name as drawn at the current width, then the rest.
  QString shownLine() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString shownName() const;

  QString m_name;
  QString m_rest;
};
