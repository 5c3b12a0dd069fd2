/*
 * Builds the prompt's texts and icons and runs it as an overlay inside the window. The constructor
 * lays out the card, shows it and takes the focus, so creating the object is enough to open it.
 * Both buttons, Escape and a press beside the card end in finish(), which reports the choice and
 * closes the widget. Since no layout manages the overlay, an event filter on the window keeps it
 * covering the whole area.
 */
#include "ui/quelt_apps/update_prompt.h"

#include "ui/widgets/modal_gate.h"

#include <QAbstractButton>
#include <QApplication>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

UpdatePromptTexts updatePromptTexts(bool english, const QString &name, const QString &latest,
                                    const QString &own)
{
  // The order follows the struct: title, message, later, download. For "Demo", "2.1" and "2.0" the
  // message begins "Demo 2.1 is available (you have 2.0)." and continues on a second line.
  if (english)
    return {QStringLiteral("New version available"),
            name + u' ' + latest + QStringLiteral(" is available (you have ") + own + QStringLiteral(").\n") +
                QStringLiteral("Download and run the installer: your settings and files are kept."),
            QStringLiteral("Later"), QStringLiteral("Download")};
  return {
      QStringLiteral("Nouvelle version disponible"),
      name + u' ' + latest + QStringLiteral(" est disponible (vous avez la ") + own + QStringLiteral(").\n") +
          QStringLiteral("Téléchargez et lancez l'installeur : vos réglages et vos fichiers sont conservés."),
      QStringLiteral("Plus tard"), QStringLiteral("Télécharger")};
}

namespace {

constexpr int kIconSize = 34;

/// The system-update mark: a phone outline with a downward arrow, in `color`.
QPixmap systemUpdateIcon(int size, QColor color, qreal dpr)
{
  // The pixmap is allocated in device pixels but painted in logical ones: size 34 at a ratio of 2
  // gives 68 x 68 pixels, still addressed as 34 x 34. The ratio must be set before the painter
  // opens, and the fill is needed because a new pixmap's content is undefined.
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal u = size / 24.0; // drawn on the 24-unit grid of the usual icon set
  painter.setPen(QPen(color, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(6 * u, 2 * u, 12 * u, 20 * u), 2 * u, 2 * u);
  painter.drawLine(QPointF(12 * u, 7 * u), QPointF(12 * u, 15 * u));
  painter.drawPolyline(QPolygonF({QPointF(9 * u, 12 * u), QPointF(12 * u, 15 * u), QPointF(15 * u, 12 * u)}));
  return pixmap;
}

/// A download arrow over a tray, in `color`.
QIcon downloadIcon(int size, QColor color, qreal dpr)
{
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The same 24-unit grid: at size 18 one unit is 0.75, so the arrow's tip at (12, 15) lands on
  // (9, 11.25).
  const qreal u = size / 24.0;
  painter.setPen(QPen(color, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(QPointF(12 * u, 4 * u), QPointF(12 * u, 15 * u));
  painter.drawPolyline(QPolygonF({QPointF(7 * u, 10 * u), QPointF(12 * u, 15 * u), QPointF(17 * u, 10 * u)}));
  painter.drawLine(QPointF(5 * u, 19 * u), QPointF(19 * u, 19 * u));
  return QIcon(pixmap);
}

} // namespace

UpdatePrompt::UpdatePrompt(const UpdatePromptTexts &texts, QWidget *window) : QWidget(window)
{
  setObjectName(QStringLiteral("update-prompt"));
  // close() deletes the prompt, so it must be created with new and not be used after finish().
  setAttribute(Qt::WA_DeleteOnClose);
  // A press on the card's bare background gives the focus to the overlay itself, so keys keep
  // arriving at keyPressEvent().
  setFocusPolicy(Qt::StrongFocus);
  setGeometry(window->rect());
  window->installEventFilter(this); // follows the window's size

  m_card = new QWidget(this);
  m_card->setObjectName(QStringLiteral("update-prompt-card"));
  // Without a background of its own the card would let the dark barrier show through.
  m_card->setAutoFillBackground(true);
  m_card->setMaximumWidth(480);
  auto *layout = new QVBoxLayout(m_card);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);

  auto *icon = new QLabel(m_card);
  icon->setObjectName(QStringLiteral("update-prompt-icon"));
  icon->setPixmap(systemUpdateIcon(kIconSize, QColor::fromRgba(kUpdateRed), devicePixelRatioF()));
  icon->setFixedSize(kIconSize, kIconSize);
  layout->addWidget(icon, 0, Qt::AlignHCenter);

  auto *title = new QLabel(texts.title, m_card);
  title->setObjectName(QStringLiteral("update-prompt-title"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignHCenter);
  layout->addWidget(title);

  auto *message = new QLabel(texts.message, m_card);
  message->setObjectName(QStringLiteral("update-prompt-message"));
  // Plain text keeps the line break and prevents names or versions from being read as markup.
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  layout->addWidget(message);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  auto *later = new QPushButton(texts.later, m_card);
  later->setObjectName(QStringLiteral("update-prompt-later"));
  later->setFlat(true);
  auto *download = new QPushButton(texts.download, m_card);
  download->setObjectName(QStringLiteral("update-prompt-download"));
  download->setIcon(downloadIcon(18, Qt::white, devicePixelRatioF()));
  const QColor red = QColor::fromRgba(kUpdateRed);
  download->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: 18px; padding: 8px 20px; }")
                              .arg(red.name()));
  buttons->addWidget(later);
  buttons->addWidget(download);
  layout->addLayout(buttons);

  connect(later, &QPushButton::clicked, this, [this] { finish(false); });
  connect(download, &QPushButton::clicked, this, [this] { finish(true); });

  // The card takes its size from the finished layout and is centred afterwards, so both steps must
  // follow the last added widget. In a window of 1000 x 700, a card of 480 x 260 goes to (260,
  // 220).
  m_card->adjustSize();
  m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
  m_download = download;
  ModalGate::hold(this); // no key acts behind the prompt
  show();
  raise();
  download->setFocus();
}

void UpdatePrompt::finish(bool download)
{
  if (m_finished)
    return;
  // Set before the signal, so a second click or key during the handlers cannot report another
  // choice. The object stays valid until this method returns, as close() only schedules its
  // deletion.
  m_finished = true;
  hide();
  Q_EMIT closed(download); // after the prompt is gone, as the choice says
  close();
}

void UpdatePrompt::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 128)); // the barrier
}

// Any mouse button beside the card counts as "Later". Presses that the card and its labels leave
// unhandled arrive here in the overlay's coordinates, the same ones card geometry uses.
void UpdatePrompt::mousePressEvent(QMouseEvent *event)
{
  event->accept();
  // A press on the card's own background is not a click beside the prompt.
  if (m_card->geometry().contains(event->position().toPoint()))
    return;
  finish(false);
}

void UpdatePrompt::keyPressEvent(QKeyEvent *event)
{
  if (event->key() == Qt::Key_Escape) {
    finish(false);
    return;
  }
  // Enter presses the focused button, else the primary one ("Download").
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The ancestor test keeps Enter from pressing a button behind the prompt that still has the
    // focus.
    auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    if (focused && isAncestorOf(focused))
      focused->click();
    else if (m_download)
      m_download->click();
  }
  // Every key stops here: nothing behind the prompt acts.
}

bool UpdatePrompt::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    // The overlay is resized first, because the centring below reads its new width and height.
    setGeometry(parentWidget()->rect());
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
  }
  return QWidget::eventFilter(watched, event);
}
