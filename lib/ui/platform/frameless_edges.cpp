/*
 * Filters the events of a widget and of its native window to offer resizing at the borders. The
 * widget's events serve to keep the filter on the current native window; that window's moves and
 * presses are tested by edgesAt, then set the cursor or start the system resize. The override
 * cursor is application-wide, so m_cursorOverridden records whether one is pushed.
 */
#include "ui/platform/frameless_edges.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

FramelessEdges::FramelessEdges(QWidget *window, int borderWidth)
    : QObject(window), m_window(window), m_border(borderWidth)
{
  // Children cover the edges and only some track the pointer, so the moves are
  // taken from the native window itself, before they reach any child.
  m_window->installEventFilter(this);
  // The handle may still be null here; the Show event then attaches the filter.
  attachToNativeWindow();
}

void FramelessEdges::attachToNativeWindow()
{
  QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
  if (handle == m_native)
    return;
  if (m_native)
    m_native->removeEventFilter(this);
  m_native = handle;
  if (m_native)
    m_native->installEventFilter(this);
}

Qt::Edges FramelessEdges::edgesAt(const QPoint &p) const
{
  if (!m_window || m_window->isMaximized() || m_window->isFullScreen())
    return {};
  Qt::Edges edges;
  // With a border of 6 and a width of 800, x from 0 to 5 is left and 794 to 799 is right; a corner
  // sets two edges.
  if (p.x() < m_border)
    edges |= Qt::LeftEdge;
  if (p.x() >= m_window->width() - m_border)
    edges |= Qt::RightEdge;
  if (p.y() < m_border)
    edges |= Qt::TopEdge;
  if (p.y() >= m_window->height() - m_border)
    edges |= Qt::BottomEdge;
  return edges;
}

void FramelessEdges::showCursorFor(Qt::Edges edges)
{
  Qt::CursorShape shape = Qt::ArrowCursor;
  // Corners are compared first, since the single-edge tests below would match them too.
  if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
    shape = Qt::SizeFDiagCursor;
  else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
    shape = Qt::SizeBDiagCursor;
  else if (edges & (Qt::LeftEdge | Qt::RightEdge))
    shape = Qt::SizeHorCursor;
  else if (edges & (Qt::TopEdge | Qt::BottomEdge))
    shape = Qt::SizeVerCursor;

  // Override cursors form a stack: push once, change while over the edges, restore once, or a
  // resize cursor would stay behind.
  if (edges && !m_cursorOverridden) {
    QApplication::setOverrideCursor(shape);
    m_cursorOverridden = true;
  } else if (edges) {
    QApplication::changeOverrideCursor(shape);
  } else if (m_cursorOverridden) {
    QApplication::restoreOverrideCursor();
    m_cursorOverridden = false;
  }
}

bool FramelessEdges::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == m_window) {
    // Changing the window flags may replace the native window.
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
      attachToNativeWindow();
    return false;
  }
  if (!m_window || watched != m_native ||
      (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress))
    return false;
  auto *mouse = static_cast<QMouseEvent *>(event);
  if (event->type() == QEvent::MouseMove && mouse->buttons() != Qt::NoButton)
    return false; // a drag inside the window, not a hover near its edge
  const Qt::Edges edges = edgesAt(mouse->position().toPoint());
  if (event->type() == QEvent::MouseMove) {
    showCursorFor(edges);
    return false;
  }
  if (edges && mouse->button() == Qt::LeftButton && m_window->windowHandle()) {
    m_window->windowHandle()->startSystemResize(edges);
    // Consumes the press so that no child under the pointer reacts to it as a click.
    return true;
  }
  return false;
}
