#include "ui/widgets/modal_gate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

namespace {

bool inside(const QWidget *layer, const QWidget *widget)
{
  return widget == layer || layer->isAncestorOf(widget);
}

/// The layer's controls that Tab reaches, in focus-chain order.
QList<QWidget *> tabStops(QWidget *layer)
{
  QList<QWidget *> stops;
  for (QWidget *w = layer->nextInFocusChain(); w && w != layer; w = w->nextInFocusChain()) {
    if (layer->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
      stops.append(w);
  }
  return stops;
}

void moveFocusWithin(QWidget *layer, bool forward)
{
  const QList<QWidget *> stops = tabStops(layer);
  if (stops.isEmpty()) {
    layer->setFocus(Qt::TabFocusReason);
    return;
  }
  const qsizetype at = stops.indexOf(QApplication::focusWidget());
  qsizetype next;
  if (at < 0)
    next = forward ? 0 : stops.size() - 1;
  else
    next = (at + (forward ? 1 : stops.size() - 1)) % stops.size();
  QWidget *stop = stops[next];
  stop->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  for (QWidget *p = stop->parentWidget(); p && p != layer; p = p->parentWidget())
    if (auto *scroll = qobject_cast<QScrollArea *>(p)) // a list scrolls to the control
      scroll->ensureWidgetVisible(stop);
}

class Gate : public QObject
{
public:
  static Gate &instance()
  {
    static Gate *gate = [] {
      auto *g = new Gate(qApp);
      qApp->installEventFilter(g);
      return g;
    }();
    return *gate;
  }

  void hold(QWidget *layer)
  {
    m_layers.removeAll(nullptr);
    if (!m_layers.contains(layer))
      m_layers.append(layer);
  }

  QWidget *top(const QWidget *window) const
  {
    if (!window)
      return nullptr;
    for (qsizetype i = m_layers.size() - 1; i >= 0; --i) {
      QWidget *layer = m_layers[i];
      if (layer && layer->isVisible() && layer->window() == window)
        return layer;
    }
    return nullptr;
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride &&
        type != QEvent::FocusIn)
      return false;
    if (!watched->isWidgetType())
      return false;
    auto *widget = static_cast<QWidget *>(watched);
    QWidget *layer = top(widget->window());
    if (!layer)
      return false;

    if (type == QEvent::FocusIn) {
      if (!inside(layer, widget)) // e.g. a widget that takes the focus when shown
        QTimer::singleShot(0, layer, [layer = QPointer<QWidget>(layer)] {
          if (layer && layer->isVisible() && !inside(layer, QApplication::focusWidget()))
            moveFocusWithin(layer, true);
        });
      return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride) {
      // No shortcut of the window fires under the layer; keys go on as presses.
      key->accept();
      return true;
    }
    if (type == QEvent::KeyRelease)
      return !inside(layer, widget);

    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
      const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
      moveFocusWithin(layer, forward);
      return true;
    }
    if (inside(layer, widget))
      return false; // the layer's own controls, and the layer itself, see their keys
    // A key outside the layer (the focus was elsewhere, or a control of the
    // layer passed it up to the window): nothing acts on it but Escape,
    // which the layer receives.
    if (key->key() == Qt::Key_Escape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, key->modifiers());
      QCoreApplication::sendEvent(layer, &escape);
    } else if (!inside(layer, QApplication::focusWidget())) {
      moveFocusWithin(layer, true);
    }
    return true;
  }

private:
  using QObject::QObject;
  QList<QPointer<QWidget>> m_layers;
};

} // namespace

void ModalGate::hold(QWidget *layer)
{
  if (layer && qApp)
    Gate::instance().hold(layer);
}

QWidget *ModalGate::topLayer(const QWidget *window) { return qApp ? Gate::instance().top(window) : nullptr; }

void ModalGate::moveFocus(QWidget *layer, bool forward) { moveFocusWithin(layer, forward); }
