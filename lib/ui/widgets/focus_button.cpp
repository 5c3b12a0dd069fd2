/*
 * Adds keyboard handling and a focus ring to buttons. One event filter on the application keeps a
 * single program-wide flag saying whether a key or the pointer acted last, and each button
 * combines that flag with its own focus to decide on the ring. Arrow keys walk a list shared by
 * the linked buttons, and the focus policies are switched along the way so that Tab finds one
 * member of the group.
 */
#include "ui/widgets/focus_button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

/// Watches the whole program: a key that moves the focus shows the ring, a
/// press of the pointer hides it (repainting the focused control).
class FocusMode : public QObject
{
public:
  static FocusMode &instance()
  {
    // Built on the first call and owned by the application object, so qApp must exist by then;
    // both callers check it first.
    static FocusMode *mode = [] {
      auto *m = new FocusMode(qApp);
      qApp->installEventFilter(m);
      return m;
    }();
    return *mode;
  }
  bool keyboard = false;

protected:
  bool eventFilter(QObject *, QEvent *event) override
  {
    switch (event->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent *>(event)->key();
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Left || key == Qt::Key_Right ||
          key == Qt::Key_Up || key == Qt::Key_Down)
        set(true);
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: set(false); break;
    default: break;
    }
    // The filter only observes: each event goes on to its target.
    return false;
  }

private:
  using QObject::QObject;
  void set(bool byKeyboard)
  {
    if (keyboard == byKeyboard)
      return;
    keyboard = byKeyboard;
    // Only the control with the focus can show a ring, so it alone is repainted when the flag
    // flips.
    if (QWidget *focus = QApplication::focusWidget())
      focus->update();
  }
};

} // namespace

bool focusMovedByKeyboard() { return qApp && FocusMode::instance().keyboard; }

FocusButton::FocusButton(QWidget *parent) : QAbstractButton(parent)
{
  setFocusPolicy(Qt::TabFocus);
  if (qApp)
    FocusMode::instance(); // watching from the first button on
}

bool FocusButton::showsFocusRing() const { return hasFocus() && focusMovedByKeyboard(); }

void FocusButton::linkArrowGroup(const QList<FocusButton *> &buttons)
{
  // A button destroyed later turns into a null entry here instead of a dangling pointer, which is
  // why the loops over the group test each member.
  QList<QPointer<FocusButton>> group;
  for (FocusButton *b : buttons)
    group.append(b);
  for (FocusButton *b : buttons)
    b->m_arrowGroup = group;
  if (!buttons.isEmpty())
    makeArrowEntry(buttons.first());
}

void FocusButton::makeArrowEntry(FocusButton *button)
{
  // NoFocus keeps a member out of the Tab order, yet setFocus() still works on it, so the arrows
  // can reach it.
  for (FocusButton *member : std::as_const(button->m_arrowGroup))
    if (member)
      member->setFocusPolicy(member == button ? Qt::TabFocus : Qt::NoFocus);
}

bool FocusButton::event(QEvent *event)
{
  // The base class runs paintEvent() in here, so the ring drawn afterwards lies on top.
  const bool handled = QAbstractButton::event(event);
  if (event->type() != QEvent::Paint || !showsFocusRing())
    return handled;
  QPainter painter(this);
  const QRectF box = focusRingBox();
  const qreal radius = focusRingRadius();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  // With the default box and radius 6, the white line covers the outermost pixel (radius 5.5) and
  // the 2-wide ring the next two (radius 4.5).
  const QRectF ring = box.adjusted(1.5, 1.5, -1.5, -1.5);
  const qreal r = qMax<qreal>(0, radius - 1.5);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), qMax<qreal>(0, radius - 0.5),
                          qMax<qreal>(0, radius - 0.5));
  painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
  painter.drawRoundedRect(ring.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  return handled;
}

void FocusButton::keyPressEvent(QKeyEvent *event)
{
  const int key = event->key();
  // Keypad keys carry their own modifier, which must not stop them from counting as plain.
  const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
  if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter) && isEnabled()) {
    click();
    event->accept();
    return;
  }
  const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  if (arrow && m_arrowGroup.isEmpty()) {
    event->ignore(); // not ours: the window's own keys (stepping pictures) still act
    return;
  }
  if (plain && arrow) {
    const qsizetype at = m_arrowGroup.indexOf(this);
    const qsizetype step = (key == Qt::Key_Left || key == Qt::Key_Up) ? -1 : 1;
    // Hidden, disabled and destroyed members are skipped: from index 0, Right lands on 2 when 1 is
    // disabled.
    for (qsizetype i = at + step; i >= 0 && i < m_arrowGroup.size(); i += step) {
      FocusButton *next = m_arrowGroup[i];
      if (next && next->isVisible() && next->isEnabled()) {
        makeArrowEntry(next);
        next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        break;
      }
    }
    event->accept(); // the ends of the group keep the focus: the arrows never leak to the viewer
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void FocusButton::focusInEvent(QFocusEvent *event)
{
  QAbstractButton::focusInEvent(event);
  update();
}

void FocusButton::focusOutEvent(QFocusEvent *event)
{
  QAbstractButton::focusOutEvent(event);
  update();
}
