#include "ui/app/theme_fade.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace {

/// An opaque picture over the whole window, blending the old look into the
/// new one: nothing live shows through it, so every part of the window
/// changes together, at the same pace.
class FadeCover : public QWidget
{
public:
  FadeCover(QWidget *window, QPixmap before) : QWidget(window), m_before(std::move(before))
  {
    setObjectName("theme-fade");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(window->rect());
  }

  void start(QPixmap after)
  {
    m_after = std::move(after);
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kThemeFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
      m_progress = value.toDouble();
      update();
    });
    connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    show();
    raise();
    animation->start();
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_before);
    painter.setOpacity(m_progress);
    painter.drawPixmap(0, 0, m_after);
  }

private:
  QPixmap m_before;
  QPixmap m_after;
  qreal m_progress = 0;
};

} // namespace

void fadeWindowChange(QWidget *window, const std::function<void()> &change)
{
  if (!window || !window->isVisible() || window->size().isEmpty()) {
    change();
    return;
  }
  auto *cover = new FadeCover(window, window->grab());
  cover->show(); // the old look, still, until the new one is complete
  cover->raise();
  change();
  // The new look is pictured once every listener of the change has updated
  // its part (they run after this one).
  QTimer::singleShot(0, cover, [cover, window] {
    cover->hide();
    QPixmap after = window->grab();
    cover->start(std::move(after));
  });
}
