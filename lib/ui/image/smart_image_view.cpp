// How the picture element is placed and drawn (fit, turns, view, corners,
// border) and what it does when shown, hidden or resized.

#include "ui/image/smart_image.h"

#include "ui/image/animation_player.h"
#include "ui/image/progress_ring.h"

#include <QTimer>

void SmartImage::setFit(ViewGeometry::Fit fit)
{
  m_fit = fit;
  update();
}

void SmartImage::setTurns(qint64 turns)
{
  if (turns == m_turns)
    return;
  m_turns = turns;
  update();
}

void SmartImage::noteZoomGesture()
{
  if (m_role != Role::Main)
    return;
  m_zooming = true;
  m_zoomRest->start();
}

void SmartImage::setViewTransform(const QTransform &view)
{
  if (view == m_view)
    return;
  m_view = view;
  if (m_fullResolutionGate && zoomedIn())
    m_fullResolutionGate->finish(); // every pixel is wanted now
  update();
}

void SmartImage::setCornerRadius(qreal radius)
{
  m_radius = radius;
  update();
}

void SmartImage::setBorder(qreal width, const QColor &colour)
{
  if (width == m_borderWidth && colour == m_borderColour)
    return;
  m_borderWidth = width;
  m_borderColour = colour;
  update();
}

void SmartImage::resizeEvent(QResizeEvent *) { placeRing(); }

void SmartImage::showEvent(QShowEvent *)
{
  if (m_player && m_player->isPlaying())
    m_player->setPaused(false);
  else if (m_player && m_status == Status::Shown && m_displayPath)
    m_player->start(*m_displayPath);
}

void SmartImage::hideEvent(QHideEvent *)
{
  if (m_player)
    m_player->setPaused(true); // a hidden animation decodes nothing
}

void SmartImage::placeRing()
{
  m_ring->move((width() - ProgressRing::kSize) / 2, (height() - ProgressRing::kSize) / 2);
}
