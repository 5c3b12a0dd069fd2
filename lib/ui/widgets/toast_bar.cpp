/*
 * Shows one message at a time over the bottom of the parent. Showing a message places the bar,
 * raises it and starts a single-shot timer whose timeout hides it, while an event filter on the
 * parent keeps the bar in place when the page is resized.
 */
#include "ui/widgets/toast_bar.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int kHeight = 48;
constexpr int kMargin = 12;
constexpr int kPadding = 16;
} // namespace

ToastBar::ToastBar(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("toast"));
  QFont f = font();
  f.setPixelSize(14);
  setFont(f);
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end it 5 % early
  m_timer.setInterval(kShownMs);
  connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
  // The parent is used unchecked here and in placeAtBottom, so it must not be null.
  parent->installEventFilter(this); // follows the parent's size
  // An explicit hide keeps the bar from appearing together with its parent.
  hide();
}

void ToastBar::showMessage(const QString &text)
{
  m_text = text;
  placeAtBottom();
  raise();
  show();
  update();
  m_timer.start(); // restarts: the newer text gets the full time
}

void ToastBar::setColours(const QColor &background, const QColor &foreground)
{
  m_background = background;
  m_foreground = foreground;
  update();
}

void ToastBar::placeAtBottom()
{
  const QWidget *page = parentWidget();
  // In a page of 800 x 600 this gives x 12, y 540, width 776 and height 48; a very narrow page
  // gives width 0, not a negative one.
  setGeometry(kMargin, page->height() - kHeight - kMargin, qMax(0, page->width() - 2 * kMargin), kHeight);
}

bool ToastBar::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    placeAtBottom();
  // Only observes: the resize still reaches the parent.
  return QWidget::eventFilter(watched, event);
}

void ToastBar::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_background);
  painter.drawRoundedRect(QRectF(rect()), 4, 4);
  painter.setPen(m_foreground);
  const QRect textBox = rect().adjusted(kPadding, 0, -kPadding, 0);
  painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(m_text, Qt::ElideRight, textBox.width()));
}
