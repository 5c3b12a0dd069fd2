/*
 * Builds and adjusts the transforms that carry a picture onto the screen. A picture is turned and
 * fitted into a content box, then the view transform scales and shifts that box; point mapping
 * composes the two in that order. The functions share no state: a caller feeds one result, such as
 * a zoomed view, into the next, such as the clamp.
 */
#include "viewer/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace ViewGeometry {

QSizeF turnedSize(QSizeF picture, qint64 turns) { return (turns % 2 != 0) ? picture.transposed() : picture; }

QRectF placedRect(QSizeF picture, QSizeF box, Fit fit)
{
  if (picture.isEmpty() || box.isEmpty())
    return {};
  const double across = box.width() / picture.width();
  const double down = box.height() / picture.height();
  const double scale = fit == Fit::Contain ? std::min(across, down) : std::max(across, down);
  const QSizeF placed = picture * scale;
  return {QPointF((box.width() - placed.width()) / 2, (box.height() - placed.height()) / 2), placed};
}

QTransform pictureToBox(QSizeF picture, qint64 turns, QSizeF box, Fit fit)
{
  const QSizeF turned = turnedSize(picture, turns);
  const QRectF placed = placedRect(turned, box, fit);
  if (placed.isEmpty())
    return {};
  const double scale = placed.width() / turned.width();
  // In C++ % keeps the sign, so a negative turn is folded into 0 to 3: -1 becomes 3, or 270
  // degrees.
  const int quarter = int(((turns % 4) + 4) % 4);
  // Read bottom to top: centre the picture on the origin, scale, turn, then
  // move its centre onto the placed rectangle's.
  QTransform t;
  t.translate(placed.center().x(), placed.center().y());
  t.rotate(90.0 * quarter);
  t.scale(scale, scale);
  t.translate(-picture.width() / 2, -picture.height() / 2);
  return t;
}

double scaleOf(const QTransform &view) { return view.m11(); }

QTransform zoomedAbout(const QTransform &view, double factor, QPointF viewPoint, double minScale,
                       double maxScale)
{
  const double scale = scaleOf(view);
  if (!(scale > 0) || !(factor > 0) || !std::isfinite(factor))
    return view;
  const double wanted = scale * factor;
  // The limits widen to include the current scale: at 40 with a maximum of 30, factor 1.1 stays at
  // 40 while 0.5 gives 20.
  const double next = std::clamp(wanted, std::min(minScale, scale), std::max(maxScale, scale));
  const QPointF content = view.inverted().map(viewPoint);
  // Solves content * next + shift = viewPoint: doubling an identity view about x = 100 gives a
  // shift of -100.
  return QTransform(next, 0, 0, next, viewPoint.x() - content.x() * next, viewPoint.y() - content.y() * next);
}

QTransform panned(const QTransform &view, QPointF delta)
{
  return view * QTransform::fromTranslate(delta.x(), delta.y());
}

namespace {
double clampAxis(double shift, double extent, double scale)
{
  const double slack = extent - extent * scale; // <= 0 when the content is larger
  // For an extent of 800, scale 2 allows shifts from -800 to 0, and scale 0.5 from 0 to 400.
  return std::clamp(shift, std::min(0.0, slack), std::max(0.0, slack));
}
} // namespace

QTransform clampedToArea(const QTransform &view, QSizeF viewport)
{
  const double scale = scaleOf(view);
  return QTransform(view.m11(), 0, 0, view.m22(), clampAxis(view.dx(), viewport.width(), scale),
                    clampAxis(view.dy(), viewport.height(), view.m22()));
}

QPointF viewToPicture(QPointF viewPoint, QSizeF picture, qint64 turns, QSizeF viewport,
                      const QTransform &view)
{
  return (pictureToBox(picture, turns, viewport, Fit::Contain) * view).inverted().map(viewPoint);
}

QPointF pictureToView(QPointF picturePoint, QSizeF picture, qint64 turns, QSizeF viewport,
                      const QTransform &view)
{
  return (pictureToBox(picture, turns, viewport, Fit::Contain) * view).map(picturePoint);
}

int reducedCopyFor(double displayScale, int copies)
{
  if (copies <= 1 || !(displayScale > 0))
    return 0;
  // Copy k has 2^-k of the pixels across; keep 2^-k >= displayScale.
  const int k = int(std::floor(std::log2(1.0 / displayScale)));
  // At 0.3 the logarithm is about 1.74, so k is 1, the half-size copy; an enlarged picture gives a
  // negative k, raised to 0.
  return std::clamp(k, 0, copies - 1);
}

int gestureCopyFor(double displayScale, int copies)
{
  if (copies <= 1 || !(displayScale > 0))
    return 0;
  // Copy k has 2^-k of the pixels across; keep 2^-k <= displayScale.
  const int k = int(std::ceil(std::log2(1.0 / displayScale) - 1e-9));
  // At 0.3 this picks copy 2, enlarged 1.2 times. The small subtraction keeps a rounding error at
  // an exact power of two from choosing the next smaller copy.
  return std::clamp(k, 0, copies - 1);
}

} // namespace ViewGeometry
