#pragma once
// The maths of showing one picture in the image area: where the fitted
// picture stands, how a gesture zooms and pans, how far the content may move,
// and which reduced copy of the picture to paint from. Pure functions.
//
// Coordinate spaces, all in logical pixels unless said otherwise:
//   picture  the pixels of the decoded picture as stored, before any turn;
//            origin at its top-left corner.
//   content  the content box: a box the size of the area, origin at its
//            top-left corner; the picture stands in it turned by quarter
//            turns, fitted and centred.
//   view     the image area on screen, origin at its top-left corner.
// The view transform (ViewerPageState::transform) maps content to view; it
// only scales (the same on both axes) and translates. Transforms follow
// QTransform's convention: points are row vectors, p' = p * T.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace ViewGeometry {

/// The total scale that gestures (wheel, pinch) may reach.
inline constexpr double kMinGestureScale = 0.1;
inline constexpr double kMaxGestureScale = 30.0;

/// How a picture fills a box: wholly visible (contain) or filling it, cropped (cover).
enum class Fit { Contain, Cover };

/// The picture's size once turned by quarter turns clockwise (odd turns swap
/// width and height). Any integer, negative too.
QSizeF turnedSize(QSizeF picture, qint64 turns);

/// The rectangle a picture of this size takes in box coordinates, aspect
/// ratio kept and centred: inside the box (Contain) or covering it (Cover).
/// Empty when either size is empty.
QRectF placedRect(QSizeF picture, QSizeF box, Fit fit);

/// Maps picture coordinates to box coordinates: the picture turned by quarter
/// turns clockwise about its centre, then placed by placedRect. The size may
/// be that of any reduced copy of the same picture: the mapped rectangle is
/// the same.
QTransform pictureToBox(QSizeF picture, qint64 turns, QSizeF box, Fit fit);

/// The scale of a view transform (its horizontal factor).
double scaleOf(const QTransform &view);

/// The view transform after zooming by factor about viewPoint, which stays
/// where it is on screen. The total scale is kept within min … max; a scale
/// already outside that range (set by the toolbar) is never pushed further out.
QTransform zoomedAbout(const QTransform &view, double factor, QPointF viewPoint,
                       double minScale = kMinGestureScale, double maxScale = kMaxGestureScale);

/// The view transform moved by delta view pixels.
QTransform panned(const QTransform &view, QPointF delta);

/// The view transform with its translation clamped so that the content box
/// (viewport-sized) cannot leave the area's edges: larger than the area on
/// an axis, it covers the area; smaller, it stays inside it.
QTransform clampedToArea(const QTransform &view, QSizeF viewport);

/// Maps between view and picture coordinates for a picture shown in an area
/// of size viewport with this turn and view transform.
QPointF viewToPicture(QPointF viewPoint, QSizeF picture, qint64 turns, QSizeF viewport,
                      const QTransform &view);
QPointF pictureToView(QPointF picturePoint, QSizeF picture, qint64 turns, QSizeF viewport,
                      const QTransform &view);

/// Which copy to paint from when each picture pixel covers displayScale
/// device pixels: copy k is the picture halved k times; the chosen copy is
/// the smallest one that still has at least one pixel per device pixel, so
/// it is never enlarged by more than the original would be. Between 0 and
/// copies - 1.
int reducedCopyFor(double displayScale, int copies);

/// The copy to paint from during a zoom gesture: the largest one that is
/// not larger than its size on screen (enlarged at most twice), so that a
/// frame reads about a screen's worth of pixels whatever the zoom. Between
/// 0 and copies - 1; the picture itself when drawn at its size or larger.
int gestureCopyFor(double displayScale, int copies);

} // namespace ViewGeometry
