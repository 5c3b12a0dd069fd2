/*
 * Asks a yes or no question in a card over the window and delivers the answer through a future.
 * confirm() starts a promise and shares it with a new barrier, which builds the card, shows itself
 * and later fulfils the promise. Each way of closing goes through answer(), where the first value
 * wins, so the future gets one result. The confirmer keeps a guarded pointer to the barrier, which
 * deletes itself.
 */
#include "ui/widgets/overlay_confirmer.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/widgets/modal_barrier.h"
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
class ConfirmBarrier : public ModalBarrier
{
public:
  using Promise = QPromise<std::optional<bool>>;

  // Expects a promise that is already started, as answer() only adds the result and finishes it.
  ConfirmBarrier(QWidget *window, const ConfirmRequest &request, const ColorScheme &scheme,
                 std::shared_ptr<Promise> promise)
      : ModalBarrier(window, QColor(0, 0, 0, 138)), m_promise(std::move(promise)) // black at 54 %
  {
    setObjectName(QStringLiteral("confirm-barrier"));
    card()->setObjectName(QStringLiteral("confirm-card"));
    setCardBackground(scheme.surfaceContainerHigh, kCardRadius);
    auto *column = new QVBoxLayout(card());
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
    auto *cancel = new PillButton(PillButton::Look::Text, {}, 0, card());
    cancel->setObjectName(QStringLiteral("confirm-cancel"));
    cancel->setText(request.cancelLabel);
    cancel->setAccessibleName(request.cancelLabel);
    cancel->setColours(Qt::transparent, scheme.primary);
    auto *accept = new PillButton(PillButton::Look::Filled, {}, 0, card());
    accept->setObjectName(QStringLiteral("confirm-accept"));
    accept->setText(request.confirmLabel);
    accept->setAccessibleName(request.confirmLabel);
    accept->setAccessibleDescription(request.title);
    accept->setColours(scheme.primary, scheme.onPrimary);
    row->addWidget(cancel);
    row->addWidget(accept);
    column->addSpacing(8);
    column->addLayout(row);
    setPrimaryButton(accept); // Enter confirms, as the filled button says
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(false); });
    connect(accept, &QAbstractButton::clicked, this, [this] { finish(true); });
    // Escape, a click beside the card: closed without an answer.
    connect(this, &ModalBarrier::dismissed, this, [this] { answer(std::nullopt); });
    // Comes last because it places the card by its contents. The base constructor has finished by
    // now, so the call already reaches this class's cardGeometry().
    open();
  }

  // Covers a barrier destroyed along with its window: the future still finishes, with no answer.
  ~ConfirmBarrier() override { answer(std::nullopt); }

  /// Answers (once), closes, and hands the focus back.
  void finish(std::optional<bool> value)
  {
    // The value must go in before dismiss(), whose signal answers with nothing; the other way
    // round, each button would count as a cancel.
    answer(value);
    dismiss();
  }

protected:
  QRect cardGeometry() const override
  {
    const QSize hint = card()->sizeHint();
    // In a window 1000 wide the upper limit is 560, so a hint of 700 becomes 560 and one of 200
    // becomes 280.
    const int width = qBound(kCardMinWidth, hint.width(), qMin(kCardMaxWidth, this->width() - 48));
    // The content wraps, so its height depends on the width just chosen; the hint serves when the
    // card reports no such height.
    const int height = card()->heightForWidth(width) > 0 ? card()->heightForWidth(width) : hint.height();
    return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
  }

private:
  QLabel *label(const QString &name, const QString &text, int pixelSize, const QColor &colour)
  {
    auto *l = new QLabel(text, card());
    l->setObjectName(name);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
  }

  void answer(std::optional<bool> value)
  {
    if (!m_promise)
      return;
    m_promise->addResult(value);
    m_promise->finish();
    // An empty pointer marks the question as answered, and later calls return early.
    m_promise.reset();
  }

  std::shared_ptr<Promise> m_promise;
};

OverlayConfirmer::OverlayConfirmer(QWidget *host, Settings &settings)
    : QObject(host), m_host(host), m_settings(settings)
{
}

OverlayConfirmer::~OverlayConfirmer()
{
  // A question still open when the confirmer goes is closed, so nobody waits on its future
  // forever.
  if (m_open)
    m_open->finish(std::nullopt);
}

QFuture<std::optional<bool>> OverlayConfirmer::confirm(const ConfirmRequest &request)
{
  // Closed before the new barrier is built, so the focus is back in the page when the new one
  // notes where to return it. On a barrier already dismissed but not yet deleted this changes
  // nothing.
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
  // The colours are read once here; an open dialog keeps them if the settings change.
  m_open = new ConfirmBarrier(m_host->window(), request, appScheme(m_settings.color(), m_settings.dark()),
                              promise);
  return future;
}

QWidget *OverlayConfirmer::openBarrier() const { return m_open; }
