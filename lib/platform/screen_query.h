#pragma once
// The displays and the pointer position, for placing the window at start-up.

#include <QList>
#include <QPointF>
#include <QSizeF>

#include <optional>

/// One display: its full size and its visible area (the work area without
/// task bars), either of which a platform may leave out.
struct DisplayInfo
{
  QSizeF size;
  std::optional<QPointF> visiblePosition;
  std::optional<QSizeF> visibleSize;
  double scaleFactor = 1.0;
};

class ScreenQuery
{
public:
  virtual ~ScreenQuery() = default;
  virtual std::optional<DisplayInfo> primaryDisplay() = 0;
  virtual QList<DisplayInfo> allDisplays() = 0;
  virtual QPointF cursorScreenPoint() = 0;
};

/// Qt's view of the screens (QGuiApplication::screens(), QCursor::pos()).
class QtScreenQuery : public ScreenQuery
{
public:
  std::optional<DisplayInfo> primaryDisplay() override;
  QList<DisplayInfo> allDisplays() override;
  QPointF cursorScreenPoint() override;
};
