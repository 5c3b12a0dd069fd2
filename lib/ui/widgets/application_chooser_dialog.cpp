/*
 * Asks which application should open a file and delivers the answer through a future. The
 * constructor builds the dialog and opens it; a double-click, Enter or the Open button leads to
 * choose(), while closing it otherwise answers with nothing. All of them end in answer(), which
 * gives up the promise, so only the first answer counts. applicationChooserOver() wraps this in a
 * callable that closes its earlier dialog before it asks again.
 */
#include "ui/widgets/application_chooser_dialog.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/pill_button.h"
#include "viewer/shown_name.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kPadding = 24;
constexpr int kRadius = 28;
constexpr int kIconSize = 32;
constexpr int kRowPadding = 12;
constexpr int kCandidateRole = Qt::UserRole + 1; ///< the row's index in the candidates

// The font comes in by value, so family and style carry over from the caller's font while only
// size and weight change.
QFont pixelFont(QFont font, int pixels, int weight = QFont::Normal)
{
  font.setPixelSize(pixels);
  font.setWeight(QFont::Weight(weight));
  return font;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, colour);
  widget->setPalette(p);
}

/// The entry's icon: a theme name, or the picture of the file named by its
/// full path as read with the list (readIconPictures): the file itself is
/// never touched here, it may sit on a hung mount or be a FIFO.
QIcon iconOf(const DesktopApplication &application)
{
  // Serves three cases: no icon given, a path whose picture could not be had, and a name the theme
  // does not know.
  const QIcon fallback = QIcon::fromTheme(QStringLiteral("application-x-executable"));
  if (application.icon.isEmpty())
    return fallback;
  if (QDir::isAbsolutePath(application.icon))
    return application.iconPicture.isNull() ? fallback : QIcon(QPixmap::fromImage(application.iconPicture));
  return QIcon::fromTheme(application.icon, fallback);
}

} // namespace

/// One application per row: its icon and its name, the selected row on a
/// rounded tonal background, the row under the pointer lightly tinted.
class ApplicationRowDelegate : public QStyledItemDelegate
{
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Repaints nothing by itself; refresh() updates the list's viewport afterwards.
  void setScheme(const ColorScheme &scheme) { m_scheme = scheme; }

  QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
  {
    // The list's fixed height is computed from the same kRowHeight, so the two must stay equal or
    // rows would be cut off or leave a gap.
    return {ApplicationChooserDialog::kContentWidth, ApplicationChooserDialog::kRowHeight};
  }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
  {
    // The view uses one painter for its rows, so pen, brush and antialiasing must not leak into
    // the next one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Taking 2 px off the top and the bottom leaves 4 px between the backgrounds of neighbouring
    // rows; icon and text still use the full row.
    const QRectF row = QRectF(option.rect).adjusted(0, 2, 0, -2);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    QColor text = m_scheme.onSurface;
    // Selection comes before hover, so a selected row under the pointer keeps its own background
    // without the tint.
    if (selected) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(m_scheme.secondaryContainer);
      painter->drawRoundedRect(row, row.height() / 2, row.height() / 2);
      text = m_scheme.onSecondaryContainer;
    } else if (option.state.testFlag(QStyle::State_MouseOver)) {
      QColor hover = m_scheme.onSurface;
      hover.setAlphaF(0.08);
      painter->setPen(Qt::NoPen);
      painter->setBrush(hover);
      painter->drawRoundedRect(row, row.height() / 2, row.height() / 2);
    }
    // QRect::center() rounds down for an even height, which the + 1 makes up for. In a row 56 high
    // at y = 0 the centre is 27, so the icon starts at 27 - 16 + 1 = 12 and leaves 12 px above and
    // below.
    const QRect iconBox(option.rect.left() + kRowPadding, option.rect.center().y() - kIconSize / 2 + 1,
                        kIconSize, kIconSize);
    index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconBox);
    const QFont font = pixelFont(option.font, 14, selected ? QFont::Medium : QFont::Normal);
    painter->setFont(font);
    painter->setPen(text);
    // The name starts 12 + 32 + 12 = 56 px from the left edge and stops 12 px before the right
    // one.
    const QRect textBox = option.rect.adjusted(kRowPadding + kIconSize + kRowPadding, 0, -kRowPadding, 0);
    // The width is measured with the font used for drawing, because the heavier weight of a
    // selected row can need an earlier cut.
    const QString name = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       textBox.width());
    painter->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
    painter->restore();
  }

private:
  ColorScheme m_scheme;
};

// Callers only construct the dialog and take its future, since it opens itself. With no candidates
// it becomes a message with a single close button: m_list and m_open are then not created, and the
// code below tests them before use.
ApplicationChooserDialog::ApplicationChooserDialog(QWidget *window, Settings &settings, const QString &filePath,
                                                   const QList<DesktopApplication> &candidates)
    : ModalBarrier(window, QColor(0, 0, 0, 138)), m_settings(settings), m_candidates(candidates),
      m_promise(std::make_unique<QPromise<std::optional<DesktopApplication>>>())
{
  m_promise->start();
  // The future is taken now because answer() destroys the promise.
  m_future = m_promise->future();
  setObjectName(QStringLiteral("chooser-barrier"));
  card()->setObjectName(QStringLiteral("chooser-card"));
  auto *column = new QVBoxLayout(card());
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(0);

  m_title = new QLabel(card());
  m_title->setObjectName(QStringLiteral("chooser-title"));
  m_title->setFont(pixelFont(m_title->font(), 24));
  column->addWidget(m_title);
  column->addSpacing(4);
  m_file = new ElidedLabel(card());
  m_file->setObjectName(QStringLiteral("chooser-file"));
  m_file->setFont(pixelFont(m_file->font(), 14));
  m_file->setText(isolatedFileName(QFileInfo(filePath).fileName()));
  column->addWidget(m_file);
  column->addSpacing(16);

  if (candidates.isEmpty()) {
    m_empty = new QLabel(card());
    m_empty->setObjectName(QStringLiteral("chooser-empty"));
    m_empty->setFont(pixelFont(m_empty->font(), 14));
    m_empty->setWordWrap(true);
    column->addWidget(m_empty);
  } else {
    m_list = new QListWidget(card());
    m_list->setObjectName(QStringLiteral("chooser-list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true); // the row under the pointer is tinted
    // With both backgrounds off, and the transparent base colour set in refresh(), the card's own
    // colour shows behind the rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setIconSize(QSize(kIconSize, kIconSize));
    m_rows = new ApplicationRowDelegate(m_list);
    m_list->setItemDelegate(m_rows);
    for (int row = 0; row < candidates.size(); ++row) {
      auto *item = new QListWidgetItem(iconOf(candidates[row]), candidates[row].name, m_list);
      // Each row carries its index in m_candidates, which is what choose() expects.
      item->setData(kCandidateRole, row);
      item->setToolTip(candidates[row].id);
    }
    // A short list is exactly as high as its rows; a longer one stops at kVisibleRows and scrolls.
    m_list->setFixedHeight(qMin<int>(candidates.size(), kVisibleRows) * kRowHeight);
    // Selecting the first row lets Enter or the Open button work at once.
    m_list->setCurrentRow(0);
    column->addWidget(m_list);
    connect(m_list, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { choose(index.data(kCandidateRole).toInt()); });
  }
  column->addSpacing(24);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch();
  m_cancel = new PillButton(PillButton::Look::Text, {}, 0, card());
  m_cancel->setObjectName(candidates.isEmpty() ? QStringLiteral("chooser-close") : QStringLiteral("chooser-cancel"));
  buttons->addWidget(m_cancel);
  connect(m_cancel, &QAbstractButton::clicked, this, &ModalBarrier::dismiss);
  if (m_list) {
    m_open = new PillButton(PillButton::Look::Filled, {}, 0, card());
    m_open->setObjectName(QStringLiteral("chooser-open"));
    buttons->addWidget(m_open);
    connect(m_open, &QAbstractButton::clicked, this, [this] {
      // With no current row the click does nothing and the dialog stays open.
      if (const QListWidgetItem *item = m_list->currentItem())
        choose(item->data(kCandidateRole).toInt());
    });
  }
  column->addLayout(buttons);

  // Closing without a choice (Escape, a click beside, "Cancel") answers nothing.
  connect(this, &ModalBarrier::dismissed, this, [this] { answer(std::nullopt); });
  connect(&settings, &Settings::changed, this, &ApplicationChooserDialog::refresh);
  // Texts and colours have to be set before open(), as the buttons are created without a label and
  // the card's size depends on them.
  refresh();
  open();
  if (m_list)
    m_list->setFocus(Qt::PopupFocusReason);
  else
    m_cancel->setFocus(Qt::PopupFocusReason);
}

// Whoever waits on the future gets an empty answer even if the dialog is destroyed unanswered; a
// promise dropped unfinished would cancel the future instead. After an earlier answer this does
// nothing.
ApplicationChooserDialog::~ApplicationChooserDialog() { answer(std::nullopt); }

void ApplicationChooserDialog::choose(int row)
{
  if (row < 0 || row >= m_candidates.size())
    return;
  // The answer must come before dismiss(), whose dismissed signal answers with nothing. By then
  // the promise is gone and that second answer is ignored; the other way round the choice could be
  // lost.
  answer(m_candidates[row]);
  dismiss();
}

void ApplicationChooserDialog::answer(const std::optional<DesktopApplication> &application)
{
  // A null promise means the question is already answered, so repeated calls are harmless.
  if (!m_promise)
    return;
  m_promise->addResult(application);
  // finish() has to come before reset(), since destroying an unfinished QPromise cancels its
  // future.
  m_promise->finish();
  m_promise.reset();
}

void ApplicationChooserDialog::refresh()
{
  const ColorScheme scheme = appScheme(m_settings.color(), m_settings.dark());
  setCardBackground(scheme.surfaceContainerHigh, kRadius);
  m_title->setText(frEn(m_settings, QStringLiteral("Ouvrir avec"), QStringLiteral("Open with")));
  setTextColour(m_title, scheme.onSurface);
  m_file->setColour(scheme.onSurfaceVariant);
  if (m_empty) {
    m_empty->setText(frEn(m_settings, QStringLiteral("Aucune application ne peut ouvrir ce fichier."),
                          QStringLiteral("No application can open this file.")));
    setTextColour(m_empty, scheme.onSurface);
    m_cancel->setText(frEn(m_settings, QStringLiteral("Fermer"), QStringLiteral("Close")));
  } else {
    m_cancel->setText(frEn(m_settings, QStringLiteral("Annuler"), QStringLiteral("Cancel")));
  }
  m_cancel->setColours(Qt::transparent, scheme.primary);
  if (m_open) {
    m_open->setText(frEn(m_settings, QStringLiteral("Ouvrir"), QStringLiteral("Open")));
    m_open->setColours(scheme.primary, scheme.onPrimary);
  }
  if (m_list) {
    // The delegate keeps its own copy of the scheme, so the rows change colour only with the
    // viewport update below.
    m_rows->setScheme(scheme);
    QPalette p = m_list->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, scheme.onSurface);
    m_list->setPalette(p);
    m_list->viewport()->update();
  }
  // A change of language alters the widths of the texts, so the card is measured and placed again.
  card()->adjustSize();
  placeCard();
  update();
}

QRect ApplicationChooserDialog::cardGeometry() const
{
  const QSize hint = card()->sizeHint();
  // The card is at least as wide as a row plus both paddings, but always leaves 32 px of the
  // window. The height is capped likewise: a hint of 700 in a window 600 high gives 568, placed at
  // y = 16.
  const int w = qMin(qMax(hint.width(), kContentWidth + 2 * kPadding), width() - 32);
  const int h = qMin(hint.height(), height() - 32);
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void ApplicationChooserDialog::keyPressEvent(QKeyEvent *event)
{
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the keypad carries KeypadModifier, so that one is ignored. With Shift, Ctrl or
  // another modifier, Enter goes to the base class like any other key.
  if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    ModalBarrier::keyPressEvent(event);
    return;
  }
  // Enter presses the button that has the focus; elsewhere it opens the
  // selected application (or closes the message when there is none).
  if (auto *button = qobject_cast<QAbstractButton *>(focusWidget()); button && card()->isAncestorOf(button))
    button->click();
  else if (m_open)
    m_open->click();
  else
    dismiss();
}

// The callable holds the settings by reference, so they must outlive it; the host is held by a
// QPointer and may be deleted earlier.
ApplicationChooser applicationChooserOver(QWidget *host, Settings &settings)
{
  // Copies of the callable share this pointer, so they all see the same open dialog. The inner
  // QPointer becomes null once the dialog is deleted.
  auto open = std::make_shared<QPointer<ApplicationChooserDialog>>();
  return [host = QPointer<QWidget>(host), &settings, open](const QString &filePath,
                                                           const QList<DesktopApplication> &candidates) {
    if (*open)
      (*open)->dismiss(); // answers the earlier question with nothing
    if (!host) {
      // With the host gone there is nothing to open over, so the caller gets a finished future
      // holding no application, just as after a cancel.
      QPromise<std::optional<DesktopApplication>> promise;
      promise.start();
      promise.addResult(std::nullopt);
      promise.finish();
      return promise.future();
    }
    *open = new ApplicationChooserDialog(host->window(), settings, filePath, candidates);
    return (*open)->future();
  };
}
