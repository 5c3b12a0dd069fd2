/*
 * Builds the catalogue page as a tree of widgets and keeps it in step with the theme and the
 * window's size. The constructor stacks the header over a scrolling list, and entry() makes one
 * row per program and records its widgets in m_entries. applyLook() later recolours those same
 * widgets instead of rebuilding them, and cardGeometry() measures header and list to size the
 * card. showAppsPage() creates the page and turns its closing into a future.
 */
#include "ui/quelt_apps/apps_page.h"

#include "ui/quelt_apps/apps_page_parts.h"

#include "services/suite/store_page.h"
#include "ui/chrome/chrome_fonts.h"
#include "ui/widgets/thin_scroll_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace apps_page_parts;

namespace {

void setTextColour(QWidget *label, const QColor &colour)
{
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

QLabel *textLabel(const QString &text, QWidget *parent, qreal pixels, int weight, QColor colour)
{
  auto *label = new QLabel(text, parent);
  label->setFont(fontAtPixels(label->font(), pixels, *label, weight));
  setTextColour(label, colour);
  return label;
}

QColor entryFill(bool dark) { return dark ? QColor::fromRgba(0xFF202026) : QColor::fromRgba(0xFFF6F6F8); }
// Also colours the scroll bar and the outline of the action boxes, so a change here reaches
// further than the names.
QColor nameColour(bool dark) { return dark ? QColor(Qt::white) : QColor::fromRgba(0xFF1A1A1E); }
QColor blurbColour(bool dark)
{
  QColor c = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
  c.setAlphaF(dark ? 0.7 : 0.54);
  return c;
}

} // namespace

// The order matters: applyLook() needs m_list and the filled m_entries, and open() comes last,
// when the card has its content. The barrier's alpha is 0.54 * 255 = 137.7, rounded to 138.
AppsPage::AppsPage(QWidget *window, const QString &appId, bool english, bool dark,
                   const QList<QueltApp> &apps, StoreOpener opener)
    : ModalBarrier(window, QColor(0, 0, 0, qRound(0.54 * 255))), m_opener(std::move(opener))
{
  // Calling an empty std::function throws, so a missing opener is replaced before a Download
  // button can use it.
  if (!m_opener)
    m_opener = openStorePage;
  setObjectName(QStringLiteral("apps-barrier"));
  card()->setObjectName(QStringLiteral("apps-page"));

  auto *column = new QVBoxLayout(card());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The header has to stay the first item of this layout: cardGeometry() measures it as itemAt(0).
  column->addWidget(header(english));

  m_list = new QScrollArea(card());
  m_list->setObjectName(QStringLiteral("apps-list"));
  m_list->setFocusPolicy(Qt::NoFocus); // Tab goes to the buttons, and the list scrolls to them
  m_list->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so long texts wrap; with the horizontal bar off,
  // anything wider could not be scrolled to.
  m_list->setWidgetResizable(true);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->viewport()->setAutoFillBackground(false);
  // Created without a parent because setWidget() below hands it to the scroll area, which then
  // owns it.
  auto *content = new QWidget;
  auto *entries = new QVBoxLayout(content);
  entries->setContentsMargins(20, 20, 20, 20);
  entries->setSpacing(10);
  for (const QueltApp &app : apps)
    entries->addWidget(entry(app, appId, english, dark));
  m_list->setWidget(content);
  // setWidget() makes the content fill itself with the theme's surface;
  // the page's own colour (the card, painted below) shows instead.
  content->setAutoFillBackground(false);
  column->addWidget(m_list, 1);
  applyLook(dark);
  open();
}

void AppsPage::applyLook(bool dark)
{
  // changeEvent() compares against this value, so it must be updated with each recolouring.
  m_dark = dark;
  setCardBackground(dark ? QColor::fromRgba(0xFF16161A) : QColor(Qt::white), kRadius);
  applyThinScrollBar(m_list->verticalScrollBar(), nameColour(dark));
  // The static_cast relies on entry(), which alone fills m_entries and stores a Panel there. The
  // header is left out because its white texts are the same in both themes.
  for (const Entry &e : std::as_const(m_entries)) {
    static_cast<Panel *>(e.panel)->setFill(entryFill(dark));
    setTextColour(e.name, nameColour(dark));
    setTextColour(e.blurb, blurbColour(dark));
    if (auto *box = dynamic_cast<ActionBox *>(e.action))
      box->setOutline(nameColour(dark));
  }
}

bool AppsPage::applicationIsDark()
{
  // Lightness runs from 0 to 255: a window colour of (22, 22, 26) gives 24 and counts as dark,
  // white gives 255 and counts as light.
  return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void AppsPage::changeEvent(QEvent *event)
{
  ModalBarrier::changeEvent(event);
  // A theme change while the page is open recolours it at once.
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
    // One theme change can bring both kinds of event; the second finds m_dark already right and
    // does nothing.
    const bool dark = applicationIsDark();
    if (dark != m_dark)
      applyLook(dark);
  }
}

QWidget *AppsPage::header(bool english)
{
  auto *panel = new Panel(card(), {}, kRadius, true);
  panel->setObjectName(QStringLiteral("apps-header"));
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(28, 22, 12, 22);
  row->setSpacing(0);
  row->addWidget(new TintedIcon(QStringLiteral("apps_round"), 30, Qt::white, panel), 0, Qt::AlignVCenter);
  row->addSpacing(14);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto *title = textLabel(english ? QStringLiteral("Our apps") : QStringLiteral("Nos applications"), panel,
                          24, QFont::ExtraBold, Qt::white);
  title->setObjectName(QStringLiteral("apps-title"));
  texts->addWidget(title);
  QColor faded = Qt::white;
  faded.setAlphaF(0.7);
  auto *subtitle =
      textLabel(english ? QStringLiteral("The QUELT suite for Windows, free on the Microsoft Store")
                        : QStringLiteral("La suite QUELT pour Windows, gratuite sur le Microsoft Store"),
                panel, 13.5, QFont::Normal, faded);
  // Wrapping makes the header's height depend on its width, which is why cardGeometry() asks for
  // heightForWidth() first.
  subtitle->setWordWrap(true);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);

  auto *closeButton = new CloseButton(panel);
  closeButton->setObjectName(QStringLiteral("apps-close"));
  closeButton->setFixedSize(40, 40);
  closeButton->setCursor(Qt::PointingHandCursor);
  closeButton->setToolTip(english ? QStringLiteral("Close") : QStringLiteral("Fermer"));
  closeButton->setAccessibleName(closeButton->toolTip());
  closeButton->setAccessibleDescription(english ? QStringLiteral("Closes the list of apps")
                                                : QStringLiteral("Ferme la liste des applications"));
  setAccessibleName(title->text());
  connect(closeButton, &QAbstractButton::clicked, this, &ModalBarrier::dismiss);
  row->addWidget(closeButton, 0, Qt::AlignTop);
  return panel;
}

QWidget *AppsPage::entry(const QueltApp &app, const QString &appId, bool english, bool dark)
{
  // The parent comes later: the constructor adds the panel to the content's layout, which
  // reparents it.
  auto *panel = new Panel(nullptr, entryFill(dark), 10);
  panel->setObjectName(QStringLiteral("app-") + app.id);
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(0);
  row->addWidget(new AppIcon(app.id, panel), 0, Qt::AlignVCenter);
  row->addSpacing(16);

  auto *texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto *name = textLabel(app.name(english), panel, 16, QFont::ExtraBold, nameColour(dark));
  QFont nameFont = name->font();
  nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
  name->setFont(nameFont);
  texts->addWidget(name);
  // Starts empty so that the format is set before the text. The line height needs rich text, and
  // the escaping then keeps characters of the blurb from being read as markup: "A & B" becomes "A
  // &amp; B" and shows as written.
  auto *blurb = textLabel(QString(), panel, 13.2, QFont::Normal, blurbColour(dark));
  blurb->setTextFormat(Qt::RichText);
  blurb->setText(QStringLiteral("<div style=\"line-height:135%\">") + app.blurb(english).toHtmlEscaped() +
                 QStringLiteral("</div>"));
  blurb->setWordWrap(true);
  texts->addWidget(blurb);
  row->addLayout(texts, 1);
  row->addSpacing(16);

  const QColor outline = nameColour(dark);
  // Stays null unless a case sets it, so a further SuiteAction value needs its own case before the
  // row and m_entries use the pointer.
  QAbstractButton *action = nullptr;
  switch (suiteActionFor(app, appId)) {
  case SuiteAction::Installed:
    action = new ActionBox(QStringLiteral("installed-") + app.id, QStringLiteral("check_round"),
                           english ? QStringLiteral("Installed") : QStringLiteral("Installé"), false, outline,
                           panel);
    break;
  case SuiteAction::Download: {
    action = new ActionBox(QStringLiteral("download-") + app.id, QStringLiteral("download_round"),
                           english ? QStringLiteral("Download") : QStringLiteral("Télécharger"), true,
                           outline, panel);
    // Copied for the lambda, since app refers to an element of the constructor's list, which may
    // be gone by the time of the click.
    const QString productId = app.productId;
    connect(action, &QAbstractButton::clicked, this, [this, productId] { m_opener(productId); });
    // Several entries can show the same button text; adding the program's name tells them apart
    // for a screen reader.
    action->setAccessibleName(action->text() + QStringLiteral(" ") + app.name(english));
    action->setAccessibleDescription(english ? QStringLiteral("Opens its page in the Microsoft Store")
                                             : QStringLiteral("Ouvre sa page dans le Microsoft Store"));
    break;
  }
  case SuiteAction::ComingSoon:
    action = new ActionBox(QStringLiteral("soon-") + app.id, QStringLiteral("schedule_round"),
                           english ? QStringLiteral("Coming soon") : QStringLiteral("Bientôt"), false,
                           outline, panel);
    break;
  }
  row->addWidget(action, 0, Qt::AlignVCenter);
  panel->setAccessibleName(app.name(english));
  panel->setAccessibleDescription(app.blurb(english));
  // These pointers do not own anything; the widgets belong to the page's widget tree.
  m_entries.append({panel, name, blurb, action});
  return panel;
}

// In a window of 1000 by 700 the width is min(820, 936) = 820 and the height at most 636. If
// header and list want 500, the card lies at x = 90, y = 100. The qMax() calls keep a window
// smaller than the two margins from giving a negative size.
QRect AppsPage::cardGeometry() const
{
  const int w = qMax(0, qMin(kMaxWidth, width() - 2 * kMargin));
  const int available = qMax(0, height() - 2 * kMargin);
  // As tall as the content when it fits; otherwise the list scrolls.
  int wanted = card()->layout() ? card()->layout()->itemAt(0)->widget()->heightForWidth(w) : 0;
  // heightForWidth() gives -1 for a widget whose height does not depend on its width; the size
  // hint serves then.
  if (wanted <= 0 && card()->layout())
    wanted = card()->layout()->itemAt(0)->widget()->sizeHint().height();
  // Measured with the scroll bar's width taken off, even if no bar will show: narrower text may
  // wrap into more lines, and the full width could make the card too short.
  if (m_list && m_list->widget())
    wanted +=
        m_list->widget()->layout()->totalHeightForWidth(w - m_list->verticalScrollBar()->sizeHint().width());
  const int h = qMin(available, wanted);
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

QFuture<void> showAppsPage(QWidget *host, bool english)
{
  // Shared by both connections below, which keep it alive after this function returns; a QPromise
  // destroyed unfinished would cancel the future.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  // Without a host there is no window to cover, so the caller gets a future that is already
  // finished.
  if (!host) {
    promise->finish();
    return future;
  }
  // The theme's brightness, as the application palette shows it.
  // The application's palette is always the current theme's (a widget's own
  // palette may be one that a style sheet fixed earlier).
  auto *page = new AppsPage(host->window(), QStringLiteral("zalb"), english, AppsPage::applicationIsDark());
  QObject::connect(page, &ModalBarrier::dismissed, page, [promise] { promise->finish(); });
  // Covers a page destroyed without being dismissed, so that a caller waiting on the future is
  // still answered. After a normal dismissal the check finds it finished.
  QObject::connect(page, &QObject::destroyed, [promise] {
    if (!promise->future().isFinished())
      promise->finish();
  });
  return future;
}
