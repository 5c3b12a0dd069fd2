#pragma once
// The strip of thumbnails under the image: one item per image of the
// folder, 86 wide every 92 pixels, corners rounded to 6, the current item
// framed in the accent colour. Only the items in view exist: scrolling
// makes and drops SmartImage children, nearest the current item first, and
// thumbnails no longer in view are withdrawn, so a folder of twenty
// thousand images costs what the twenty on screen cost. A click jumps to an item; the
// state's scroll requests animate (200 ms, ease-out). Drops are refused.
//
// Concurrency policy: interface thread only; pictures arrive through
// SmartImage, which never waits.

#include <QHash>
#include <QWidget>

#include "services/services.h"

class QVariantAnimation;
class SmartImage;
class ViewerPageState;

class ThumbnailStrip : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kItemWidth = 86;
  static constexpr int kPadding = 6; ///< around the items, inside the strip
  static constexpr qreal kRadius = 6;
  static constexpr qreal kBorder = 2.5;
  static constexpr int kScrollMs = 200;

  ThumbnailStrip(ViewerPageState &state, const Services &services, QWidget *parent = nullptr);

  /// The horizontal scroll offset, 0 … maxOffset().
  qreal offset() const { return m_offset; }
  qint64 maxOffset() const;
  /// Scrolls at once (clamped).
  void setOffset(qreal offset);
  /// The item showing the image at index, when it is in view.
  SmartImage *item(qint64 index) const { return m_items.value(index); }
  /// The box of the item at index, in strip coordinates.
  QRect itemRect(qint64 index) const;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  void refresh();
  void scrollTo(qint64 offset);
  void layoutItems();
  void restyle(qint64 index, SmartImage *item) const;

  ViewerPageState &m_state;
  const Services m_services; // references to the program's services, copied
  qreal m_offset = 0;
  QVariantAnimation *m_scroll;
  QHash<qint64, SmartImage *> m_items; // by index in the folder, only those in view
  QStringList m_files;                 // the list the items were made for
  qint64 m_generation = -1;
};
