#include "ui/app/theme_fade.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

void fadeWindowChange(QWidget *window, const std::function<void()> &change)
{
  if (!window || !window->isVisible() || window->size().isEmpty()) {
    change();
    return;
  }
  // A picture of the old look covers the window while it fades out.
  auto *cover = new QLabel(window);
  cover->setObjectName("theme-fade");
  cover->setAttribute(Qt::WA_TransparentForMouseEvents);
  cover->setPixmap(window->grab());
  cover->setGeometry(window->rect());
  cover->show();
  cover->raise();

  change();

  auto *opacity = new QGraphicsOpacityEffect(cover);
  opacity->setOpacity(1.0);
  cover->setGraphicsEffect(opacity);
  auto *animation = new QPropertyAnimation(opacity, "opacity", cover);
  animation->setDuration(kThemeFadeMs);
  animation->setStartValue(1.0);
  animation->setEndValue(0.0);
  QObject::connect(animation, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
  animation->start();
}
