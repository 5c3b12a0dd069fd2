/*
 * Keeps the widgets for the images in view in step with the folder list, the scroll offset, the
 * strip's width and the accent colour. State and settings changes enter through refresh, which
 * drops the items when the list or generation differs; scroll requests animate m_offset, while
 * wheel and show events set it through setOffset. These paths end in layoutItems, which works out
 * the visible index range from m_offset and m_files, moves or makes the items and withdraws the
 * thumbnails no longer wanted.
 */
#include "ui/image/thumbnail_strip.h"

#include "services/decode/image_loader.h"
#include "services/services.h"
#include "services/thumbnails/thumbnail_provider.h"
#include "settings/settings.h"
#include "ui/image/smart_image.h"
#include "viewer/thumb_scroll.h"
#include "viewer/viewer_page_state.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

/// Ease-out: the cubic Bézier (0, 0) (0.58, 1) (1, 1).
QEasingCurve easeOut()
{
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

} // namespace

ThumbnailStrip::ThumbnailStrip(ViewerPageState &state, const Services &services, QWidget *parent)
    : QWidget(parent), m_state(state), m_services(services), m_scroll(new QVariantAnimation(this))
{
  setObjectName(QStringLiteral("viewer-thumbnail-strip"));
  setAcceptDrops(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(84);
  m_scroll->setDuration(kScrollMs);
  m_scroll->setEasingCurve(easeOut());
  connect(m_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    m_offset = value.toDouble();
    layoutItems();
  });
  connect(&state, &ViewerPageState::changed, this, &ThumbnailStrip::refresh);
  connect(&state, &ViewerPageState::thumbScrollRequested, this, &ThumbnailStrip::scrollTo);
  connect(&services.settings, &Settings::changed, this, &ThumbnailStrip::refresh);
  // The signals only report later changes, so the state as it stands now is read once by hand.
  refresh();
}

qint64 ThumbnailStrip::maxOffset() const
{
  // With a pitch of 92, ten images in a strip 400 wide give 920 + 12 - 400 = 532; a list that fits
  // gives 0, never a negative range.
  return std::max<qint64>(0, m_state.files().size() * kThumbItemPitch + 2 * kPadding - width());
}

QRect ThumbnailStrip::itemRect(qint64 index) const
{
  // With a pitch of 92, item 3 at offset 100 starts at 6 + 276 - 100 = 182.
  const qreal x = kPadding + index * kThumbItemPitch - m_offset;
  return QRect(qRound(x), kPadding, kItemWidth, height() - 2 * kPadding);
}

void ThumbnailStrip::setOffset(qreal offset)
{
  // A running animation would overwrite the new offset at its next tick.
  m_scroll->stop();
  m_offset = std::clamp<qreal>(offset, 0, qreal(maxOffset()));
  layoutItems();
}

void ThumbnailStrip::scrollTo(qint64 offset)
{
  if (!isVisible())
    return; // placed on the current item when shown
  m_scroll->stop();
  m_scroll->setStartValue(m_offset);
  // The valueChanged handler stores what it gets without clamping, so the end value has to be
  // within range here.
  m_scroll->setEndValue(double(clampThumbScroll(offset, maxOffset())));
  m_scroll->start();
}

void ThumbnailStrip::refresh()
{
  // A new list or a saved rotation makes every item anew.
  if (m_state.files() != m_files || m_state.generation() != m_generation) {
    m_files = m_state.files();
    m_generation = m_state.generation();
    qDeleteAll(m_items);
    m_items.clear();
    // The new list may be shorter than the one the offset was set for.
    m_offset = std::clamp<qreal>(m_offset, 0, qreal(maxOffset()));
  }
  // Runs even for an unchanged list: the current item or the accent colour may have changed, and
  // the frames follow from both.
  layoutItems();
}

void ThumbnailStrip::layoutItems()
{
  const qint64 count = m_files.size();
  // Item i spans kPadding + i * pitch - offset, kItemWidth wide.
  const qint64 first =
      std::max<qint64>(0, qint64(std::floor((m_offset - kPadding - kItemWidth) / kThumbItemPitch)) + 1);
  // With a pitch of 92, offset 92 and width 400, first is floor(0 / 92) + 1 = 1, as item 0 ends
  // right at the left edge, and last is ceil(486 / 92) - 1 = 5, which starts at 374. An empty list
  // gives last = -1, so every item becomes spare and none is made.
  const qint64 last =
      std::min<qint64>(count - 1, qint64(std::ceil((m_offset + width() - kPadding) / kThumbItemPitch)) - 1);

  // Items scrolled away serve the items coming into view. Showing a new
  // child widget costs a round trip to the window system (Qt asks where the
  // pointer is); a step that scrolls the strip would pay it for each.
  QList<SmartImage *> spare;
  for (auto it = m_items.begin(); it != m_items.end();) {
    if (it.key() < first || it.key() > last) {
      spare.append(it.value());
      it = m_items.erase(it);
    } else {
      ++it;
    }
  }
  // Made, and so requested, nearest the current image first: the
  // thumbnails the eye is on arrive first on a slow folder.
  QList<qint64> inView;
  for (qint64 i = first; i <= last; ++i)
    inView.append(i);
  const qint64 current = m_state.index();
  // Equal distances keep the ascending order: around item 5, the range 3 to 7 becomes 5, 4, 6, 3,
  // 7.
  std::stable_sort(inView.begin(), inView.end(), [current](qint64 a, qint64 b) {
    return std::abs(a - current) < std::abs(b - current);
  });
  QSet<QString> visible;
  for (const qint64 i : inView) {
    // The lookup inserts a null entry for a new index, filled just below; the reference holds only
    // until the next insertion.
    SmartImage *&item = m_items[i];
    if (!item && !spare.isEmpty()) {
      item = spare.takeLast();
    } else if (!item) {
      item = new SmartImage(m_services.thumbnails, m_services.converter, m_services.images,
                            m_services.settings, this);
      item->setCornerRadius(kRadius);
      // Qt leaves a child added to an already visible parent hidden until it is shown.
      item->show();
    }
    item->setGeometry(itemRect(i));
    // A reused item still carries another image and perhaps the frame, so source and border are
    // set on every pass.
    item->setSource(m_files.at(i), m_state.imageKey(m_files.at(i)));
    restyle(i, item);
    visible << m_files.at(i);
    if (const std::optional<QString> display = item->displayPath())
      visible << *display;
  }
  qDeleteAll(spare);
  // Thumbnails scrolled away are not decoded.
  m_services.thumbnails.withdrawExcept(visible);
}

void ThumbnailStrip::restyle(qint64 index, SmartImage *item) const
{
  const bool current = !m_files.isEmpty() && index == m_state.index();
  item->setBorder(kBorder, current ? m_services.settings.color() : QColor(Qt::transparent));
}

void ThumbnailStrip::resizeEvent(QResizeEvent *)
{
  m_offset = std::clamp<qreal>(m_offset, 0, qreal(maxOffset()));
  layoutItems();
}

void ThumbnailStrip::showEvent(QShowEvent *)
{
  if (m_state.hasCurrent())
    setOffset(double(thumbScrollTarget(m_state.index(), maxOffset())));
}

void ThumbnailStrip::mouseReleaseEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton)
    return event->ignore();
  // Boxes do not overlap, so the hash's arbitrary order does not matter; a click in a gap does
  // nothing.
  for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
    if (itemRect(it.key()).contains(event->position().toPoint())) {
      // If this makes the state emit changed, layoutItems may alter m_items, so the iterator must
      // not be used afterwards.
      m_state.jumpTo(it.key());
      return;
    }
  }
}

void ThumbnailStrip::wheelEvent(QWheelEvent *event)
{
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  // Pixel deltas win over angles, and x over y. A wheel notch of -120 moves the offset forward by
  // one item pitch.
  qreal step = 0;
  if (!pixels.isNull())
    step = -(pixels.x() != 0 ? pixels.x() : pixels.y());
  else
    step = -(angle.x() != 0 ? angle.x() : angle.y()) * kThumbItemPitch / 120.0;
  setOffset(m_offset + step);
  event->accept();
}
