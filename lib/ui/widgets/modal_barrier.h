#pragma once
// An in-window modal: a layer covering the whole window that dims it, catches
// every click and key, and holds one card. A click on the layer beside the
// card, or Escape, closes it; so does close(). Enter presses its primary
// button, when it has one and no other button has the focus. While it is open
// the keyboard stays inside it (ModalGate): Tab goes round its controls and
// nothing behind it acts on a key; afterwards the focus goes back where it
// was. The layer deletes itself once closed.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

class ModalBarrier : public QWidget
{
  Q_OBJECT
public:
  /// Covers window (a top-level widget); dim is the layer's colour.
  ModalBarrier(QWidget *window, const QColor &dim);

  /// The card (the subclass fills it).
  QWidget *card() const { return m_card; }
  void setCardBackground(const QColor &colour, qreal radius);
  /// The button that Enter presses.
  void setPrimaryButton(QAbstractButton *button) { m_primary = button; }

  /// Closes and deletes the layer (once).
  void dismiss();

Q_SIGNALS:
  void dismissed();

protected:
  /// Shows the layer; the subclass calls it once the card is filled.
  void open();
  /// Where the card goes within the layer; centred at its size hint by default.
  virtual QRect cardGeometry() const;
  void placeCard();

  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QColor m_dim;
  QColor m_cardColour = Qt::transparent;
  qreal m_radius = 0;
  QWidget *m_card;
  QPointer<QWidget> m_previousFocus;
  QPointer<QAbstractButton> m_primary;
  bool m_dismissed = false;
};
