/*
 * Answers display and pointer queries from Qt's current state, keeping nothing between calls. Both
 * display queries go through describe, which sets both optional visible fields.
 */
#include "platform/screen_query.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {
DisplayInfo describe(const QScreen *screen)
{
  const QRect available = screen->availableGeometry();
  return DisplayInfo{screen->geometry().size(), QPointF(available.topLeft()), QSizeF(available.size()),
                     screen->devicePixelRatio()};
}
} // namespace

std::optional<DisplayInfo> QtScreenQuery::primaryDisplay()
{
  // Qt gives null when there is no primary screen, which the caller sees as none.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    return describe(screen);
  return std::nullopt;
}

QList<DisplayInfo> QtScreenQuery::allDisplays()
{
  QList<DisplayInfo> displays;
  for (const QScreen *screen : QGuiApplication::screens())
    displays.append(describe(screen));
  return displays;
}

QPointF QtScreenQuery::cursorScreenPoint() { return QCursor::pos(); }
