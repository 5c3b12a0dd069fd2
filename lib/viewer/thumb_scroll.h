#pragma once
// Where the thumbnail strip scrolls to show the current image: its item
// pitch is fixed, so the target is computed without measuring items.

#include <QtGlobal>

constexpr qint64 kThumbItemPitch = 92; ///< 86 wide + 6 of right margin
constexpr qint64 kThumbLeadIn = 300;   ///< the current item stands this far from the left

/// The unclamped scroll offset that brings the item at index into view.
constexpr qint64 thumbScrollOffset(qint64 index) { return index * kThumbItemPitch - kThumbLeadIn; }

/// The offset clamped into the strip's scroll range 0 … maxExtent.
constexpr qint64 clampThumbScroll(qint64 offset, qint64 maxExtent)
{
  return offset < 0 ? 0 : (offset > maxExtent ? (maxExtent < 0 ? 0 : maxExtent) : offset);
}

/// Where the strip animates to for the item at index.
constexpr qint64 thumbScrollTarget(qint64 index, qint64 maxExtent)
{
  return clampThumbScroll(thumbScrollOffset(index), maxExtent);
}
