#pragma once
// The base of the program's own drawn buttons, for the keyboard: Tab and
// Shift+Tab reach it (a click never takes the focus, so the viewer keeps its
// keys after a click), Space and Enter press it, and the arrow keys move
// between the buttons of its arrow group (the language segments, the colour
// discs). It shows a focus ring, in the accent colour, only while it has the
// focus and the focus was last moved by the keyboard.

#include <QAbstractButton>
#include <QList>
#include <QPointer>

class QPainter;

class FocusButton : public QAbstractButton
{
  Q_OBJECT
public:
  explicit FocusButton(QWidget *parent = nullptr);

  /// Whether the ring shows now: focus, moved there by the keyboard.
  bool showsFocusRing() const;

  /// Links buttons so that the arrow keys move the focus between them, in
  /// list order (Left and Up back, Right and Down on; no wrapping). The
  /// group is one stop for Tab: its entry (the first, until told otherwise,
  /// then the one the arrows last reached).
  static void linkArrowGroup(const QList<FocusButton *> &buttons);
  /// Makes button the stop of its arrow group that Tab reaches (the
  /// selected segment, the current colour).
  static void makeArrowEntry(FocusButton *button);

protected:
  /// Where the ring goes (the button's shape): the whole rectangle with
  /// corners of focusRingRadius() unless a button says otherwise.
  virtual QRectF focusRingBox() const { return QRectF(rect()); }
  virtual qreal focusRingRadius() const { return 6; }

  /// Paints the button (paintEvent), then the ring over it: 2 wide in the
  /// accent colour, with a 1-wide white edge outside it so that it also
  /// shows on the accent's own colours (the title bar, the side column).
  bool event(QEvent *event) override;

  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  QList<QPointer<FocusButton>> m_arrowGroup;
};

/// Whether the focus was last moved by the keyboard (Tab, arrows) rather
/// than by the pointer, in this program.
bool focusMovedByKeyboard();
