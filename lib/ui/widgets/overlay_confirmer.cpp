#include "ui/widgets/overlay_confirmer.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/widgets/pill_button.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QVBoxLayout>

#include <memory>

namespace {
constexpr int kCardRadius = 28;
constexpr int kCardPadding = 24;
constexpr int kCardMinWidth = 280;
constexpr int kCardMaxWidth = 560;
} // namespace

/// The dimmed layer over the window, owning the card and the pending answer.
class ConfirmBarrier : public QWidget
{
public:
  using Promise = QPromise<std::optional<bool>>;

  ConfirmBarrier(QWidget *window, const ConfirmRequest &request, const ColorScheme &scheme,
                 std::shared_ptr<Promise> promise)
      : QWidget(window), m_promise(std::move(promise)), m_previousFocus(window->focusWidget()),
        m_surface(scheme.surfaceContainerHigh)
  {
    setObjectName(QStringLiteral("confirm-barrier"));
    setFocusPolicy(Qt::StrongFocus);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("confirm-card"));
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(16);

    auto *title = label(QStringLiteral("confirm-title"), request.title, 24, scheme.onSurface);
    auto *content = label(QStringLiteral("confirm-content"), request.content, 14, scheme.onSurfaceVariant);
    content->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(content);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    auto *cancel = new PillButton(PillButton::Look::Text, {}, 0, m_card);
    cancel->setObjectName(QStringLiteral("confirm-cancel"));
    cancel->setText(request.cancelLabel);
    cancel->setColours(Qt::transparent, scheme.primary);
    auto *accept = new PillButton(PillButton::Look::Filled, {}, 0, m_card);
    accept->setObjectName(QStringLiteral("confirm-accept"));
    accept->setText(request.confirmLabel);
    accept->setColours(scheme.primary, scheme.onPrimary);
    row->addWidget(cancel);
    row->addWidget(accept);
    column->addSpacing(8);
    column->addLayout(row);
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(false); });
    connect(accept, &QAbstractButton::clicked, this, [this] { finish(true); });

    window->installEventFilter(this); // follows the window's size
    setGeometry(window->rect());
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
  }

  ~ConfirmBarrier() override { answer(std::nullopt); }

  /// Answers (once), closes, and hands the focus back.
  void finish(std::optional<bool> value)
  {
    answer(value);
    hide();
    if (m_previousFocus)
      m_previousFocus->setFocus(Qt::PopupFocusReason);
    deleteLater();
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 138)); // black at 54 %
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_surface);
    painter.drawRoundedRect(QRectF(m_card->geometry()), kCardRadius, kCardRadius);
  }

  void resizeEvent(QResizeEvent *) override { placeCard(); }

  void mousePressEvent(QMouseEvent *event) override
  {
    if (!m_card->geometry().contains(event->position().toPoint()))
      finish(std::nullopt);
  }

  void keyPressEvent(QKeyEvent *event) override
  {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
      finish(std::nullopt);
    // Every other key stops here: nothing behind the barrier acts.
  }

  // Tab moves between the two buttons only.
  bool focusNextPrevChild(bool next) override
  {
    const bool moved = QWidget::focusNextPrevChild(next);
    if (!isAncestorOf(focusWidget()))
      setFocus(Qt::TabFocusReason);
    return moved;
  }

  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
      setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }

private:
  QLabel *label(const QString &name, const QString &text, int pixelSize, const QColor &colour)
  {
    auto *l = new QLabel(text, m_card);
    l->setObjectName(name);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
  }

  void placeCard()
  {
    const QSize hint = m_card->sizeHint();
    const int width = qBound(kCardMinWidth, hint.width(), qMin(kCardMaxWidth, this->width() - 48));
    const int height = m_card->heightForWidth(width) > 0 ? m_card->heightForWidth(width) : hint.height();
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
  }

  void answer(std::optional<bool> value)
  {
    if (!m_promise)
      return;
    m_promise->addResult(value);
    m_promise->finish();
    m_promise.reset();
  }

  std::shared_ptr<Promise> m_promise;
  QPointer<QWidget> m_previousFocus;
  QColor m_surface;
  QWidget *m_card = nullptr;
};

OverlayConfirmer::OverlayConfirmer(QWidget *host, Settings &settings)
    : QObject(host), m_host(host), m_settings(settings)
{
}

OverlayConfirmer::~OverlayConfirmer()
{
  if (m_open)
    m_open->finish(std::nullopt);
}

QFuture<std::optional<bool>> OverlayConfirmer::confirm(const ConfirmRequest &request)
{
  if (m_open)
    m_open->finish(std::nullopt);
  auto promise = std::make_shared<ConfirmBarrier::Promise>();
  promise->start();
  QFuture<std::optional<bool>> future = promise->future();
  if (!m_host) {
    promise->addResult(std::nullopt); // no window to ask in: no answer
    promise->finish();
    return future;
  }
  m_open = new ConfirmBarrier(m_host->window(), request, appScheme(m_settings.color(), m_settings.dark()),
                              promise);
  return future;
}

QWidget *OverlayConfirmer::openBarrier() const { return m_open; }
