/*
 * Builds a style sheet from one thumb colour at two opacities, 0.35 at rest and 0.6 while hovered
 * or pressed, and sets it on the given bar. Each call replaces the bar's whole style sheet.
 */
#include "ui/widgets/thin_scroll_bar.h"

#include <QColor>
#include <QScrollBar>

namespace {
// The colour's own alpha is ignored; alpha runs from 0 to 1 and is scaled to 255, so 0.35 becomes
// 89 and 0.6 becomes 153.
QString rgba(QColor c, qreal alpha)
{
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(qRound(alpha * 255));
}
} // namespace

void applyThinScrollBar(QScrollBar *bar, const QColor &thumb)
{
  // A style sheet on the bar alone: hit tests follow the drawn parts, so
  // the missing arrows take no clicks.
  const QString colour = rgba(thumb, 0.35);
  const QString hover = rgba(thumb, 0.6);
  // The thumb's 6 pixels are what the margins leave of 14: 2 + 2 around the bar, then 2 + 2 around
  // the handle. The horizontal handle needs its own margin rule to move that inset to top and
  // bottom.
  bar->setStyleSheet(
      QStringLiteral("QScrollBar { background: transparent; border: none; }"
                     "QScrollBar:vertical { width: 14px; margin: 6px 2px 6px 2px; }"
                     "QScrollBar:horizontal { height: 14px; margin: 2px 6px 2px 6px; }"
                     "QScrollBar::handle { background: %1; border-radius: 3px; margin: 0 2px; }"
                     "QScrollBar::handle:horizontal { margin: 2px 0; }"
                     "QScrollBar::handle:vertical { min-height: 32px; }"
                     "QScrollBar::handle:horizontal { min-width: 32px; }"
                     "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
                     "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                     "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
          .arg(colour, hover));
}
