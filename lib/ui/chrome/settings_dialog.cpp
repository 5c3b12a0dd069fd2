/*
 * Builds the settings card, with its language selector, accent discs and OK button, and opens it
 * from the constructor. Clicks on the language and colour controls only update the settings; the
 * changed signal then calls refresh, which sets the texts, colours and selected marks in one
 * place. Choices thus apply at once, and OK merely dismisses the card. The two language buttons
 * are Segments held under a base type, so refresh casts them back to give them their look.
 */
#include "ui/chrome/settings_dialog.h"

#include "settings/accent.h"
#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/chrome/accent_disc.h"
#include "ui/chrome/accent_swatches.h"
#include "ui/widgets/pill_button.h"

#include "ui/widgets/focus_button.h"
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kPadding = 24;
constexpr int kRadius = 28;

/// One half of the joined language selector; the selected half is filled.
class Segment : public FocusButton
{
public:
  Segment(const QString &name, const QString &label, bool leftHalf, QWidget *parent)
      : FocusButton(parent), m_leftHalf(leftHalf)
  {
    setObjectName(name);
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  // Keeps its own copy of the scheme for paintEvent. The constructor reaches this through refresh
  // before it opens the dialog, so the first paint already has real colours.
  void setLook(bool selected, const ColorScheme &scheme)
  {
    m_selected = selected;
    m_scheme = scheme;
    update();
  }
  bool isSelected() const { return m_selected; }
  QSize sizeHint() const override { return {150, 40}; }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill's outline, cut at the join: each half draws its own half.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = box.height() / 2;
    QPainterPath path;
    if (m_leftHalf) {
      // Widening the rounded box by r pushes its right-hand corners out of the segment, and the
      // intersection with box then cuts it straight at the join. At a height of 40, box is 39 high
      // and r is 19.5, so the left end is a full half circle.
      path.addRoundedRect(box.adjusted(0, 0, r, 0), r, r);
      path = path.intersected([&] {
        QPainterPath p;
        p.addRect(box);
        return p;
      }());
    } else {
      // The mirror image: the box grows to the left, so the left-hand corners fall outside and are
      // cut off.
      path.addRoundedRect(box.adjusted(-r, 0, 0, 0), r, r);
      path = path.intersected([&] {
        QPainterPath p;
        p.addRect(box);
        return p;
      }());
    }
    painter.setPen(QPen(m_scheme.outline, 1));
    painter.setBrush(m_selected ? m_scheme.secondaryContainer : QColor(Qt::transparent));
    painter.drawPath(path);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    painter.setFont(f);
    painter.setPen(m_selected ? m_scheme.onSecondaryContainer : m_scheme.onSurface);
    // The check mark is added only to what is drawn; text() stays the bare language name.
    painter.drawText(rect(), Qt::AlignCenter, (m_selected ? QStringLiteral("✓ ") : QString()) + text());
  }

private:
  bool m_leftHalf;
  bool m_selected = false;
  ColorScheme m_scheme;
};

// Makes an empty label, since refresh supplies the text in the current language. The weight is on
// QFont's scale, where 400 is normal and 700 bold.
QLabel *makeLabel(const QString &name, QWidget *parent, int pixelSize, int weight)
{
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Weight(weight));
  label->setFont(f);
  return label;
}

// Works on a copy of the widget's palette so that its other colours stay; WindowText is the role
// in which a QLabel draws its text.
void setTextColour(QWidget *widget, const QColor &colour)
{
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, colour);
  widget->setPalette(p);
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *window, Settings &settings)
    : ModalBarrier(window, QColor(0, 0, 0, 138)), m_settings(settings)
{
  setObjectName(QStringLiteral("settings-barrier"));
  card()->setObjectName(QStringLiteral("settings-card"));
  auto *column = new QVBoxLayout(card());
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(0);

  m_title = makeLabel(QStringLiteral("settings-title"), card(), 24, 400);
  column->addWidget(m_title);
  column->addSpacing(16);

  m_languageLabel = makeLabel(QStringLiteral("settings-language-label"), card(), 14, 700);
  column->addWidget(m_languageLabel);
  column->addSpacing(8);
  auto *segments = new QHBoxLayout;
  // Without spacing the two halves touch and read as one pill.
  segments->setSpacing(0);
  m_french = new Segment(QStringLiteral("settings-lang-fr"), QStringLiteral("Français"), true, card());
  m_english = new Segment(QStringLiteral("settings-lang-en"), QStringLiteral("English"), false, card());
  segments->addWidget(m_french);
  segments->addWidget(m_english);
  column->addLayout(segments);
  column->addSpacing(20);

  m_colourLabel = makeLabel(QStringLiteral("settings-color-label"), card(), 14, 700);
  column->addWidget(m_colourLabel);
  column->addSpacing(8);
  auto *discs = new QWidget(card());
  discs->setObjectName(QStringLiteral("settings-discs"));
  // addAccentDiscs places the discs by hand and fixes the size of this plain widget, so the column
  // lays the whole group out as a single item.
  m_discs = addAccentDiscs(discs, settings, kDiscGap, kContentWidth, false);
  column->addWidget(discs, 0, Qt::AlignLeft);
  column->addSpacing(24);

  m_ok = new PillButton(PillButton::Look::Filled, {}, 0, card());
  m_ok->setObjectName(QStringLiteral("settings-ok"));
  m_ok->setText(QStringLiteral("OK"));
  column->addWidget(m_ok, 0, Qt::AlignRight);

  // Choosing the other segment switches; the selected one stays as it is.
  connect(m_french, &QAbstractButton::clicked, this, [this] {
    if (m_settings.lang() != u"fr")
      m_settings.update({.lang = QStringLiteral("fr")});
  });
  connect(m_english, &QAbstractButton::clicked, this, [this] {
    if (m_settings.lang() != u"en")
      m_settings.update({.lang = QStringLiteral("en")});
  });
  connect(m_ok, &QAbstractButton::clicked, this, &ModalBarrier::dismiss);
  setPrimaryButton(m_ok);
  // The arrow keys go along the selector (and along the discs, linked with them).
  FocusButton::linkArrowGroup({static_cast<FocusButton *>(m_french), static_cast<FocusButton *>(m_english)});
  // The dialog is the receiver, so Qt drops the connection when the dialog is destroyed and a
  // later settings change does not reach it.
  connect(&settings, &Settings::changed, this, &SettingsDialog::refresh);
  // refresh touches the controls made above, so it has to follow them; open comes last, once texts
  // and colours are set.
  refresh();
  open();
}

// Brings the whole card in line with the settings. It runs for any change, not just one made here,
// and sets everything again without asking what changed, so it must stay harmless to repeat.
void SettingsDialog::refresh()
{
  const ColorScheme scheme = appScheme(m_settings.color(), m_settings.dark());
  setCardBackground(scheme.surfaceContainerHigh, kRadius);
  m_title->setText(
      frEn(m_settings, QStringLiteral("Langue et couleur"), QStringLiteral("Language and color")));
  setTextColour(m_title, scheme.onSurface);
  m_languageLabel->setText(frEn(m_settings, QStringLiteral("Langue"), QStringLiteral("Language")));
  m_colourLabel->setText(
      frEn(m_settings, QStringLiteral("Couleur du logiciel"), QStringLiteral("App color")));
  setTextColour(m_languageLabel, Accent::accent(m_settings));
  setTextColour(m_colourLabel, Accent::accent(m_settings));
  // Any language other than "fr" counts as English here, so exactly one half is filled.
  const bool french = m_settings.lang() == u"fr";
  static_cast<Segment *>(m_french)->setLook(french, scheme);
  static_cast<Segment *>(m_english)->setLook(!french, scheme);
  // While one of the halves has the focus the arrow entry is left alone, so a choice made from the
  // selector does not move it under the user.
  if (!m_french->hasFocus() && !m_english->hasFocus()) // Tab comes to the selected language
    FocusButton::makeArrowEntry(static_cast<FocusButton *>(french ? m_french : m_english));
  // The ring is white in both themes here, whereas the colour menu's grid takes Accent::text.
  refreshAccentDiscs(m_discs, m_settings, Qt::white);
  m_ok->setColours(scheme.primary, scheme.onPrimary);
  const QString language =
      frEn(m_settings, QStringLiteral("Langue de l'interface"), QStringLiteral("Interface language"));
  m_french->setAccessibleName(QStringLiteral("Français"));
  m_english->setAccessibleName(QStringLiteral("English"));
  for (QAbstractButton *segment : {m_french, m_english})
    segment->setAccessibleDescription(language);
  m_ok->setAccessibleName(QStringLiteral("OK"));
  m_ok->setAccessibleDescription(
      frEn(m_settings, QStringLiteral("Ferme les réglages"), QStringLiteral("Closes the settings")));
  setAccessibleName(m_title->text());
  // Follows the new texts because they can change the card's size hint, from which cardGeometry
  // works.
  placeCard();
  update();
}

// Centres the card at its hinted size but leaves at least 16 free on each side: in a window 300
// wide the card gets at most 268.
QRect SettingsDialog::cardGeometry() const
{
  const QSize hint = card()->sizeHint();
  const int w = qMin(hint.width(), width() - 32);
  const int h = qMin(hint.height(), height() - 32);
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

// The host can be any widget inside the window, as window() finds its top-level one. The
// constructor has already opened the dialog, so the caller has nothing left to show.
SettingsDialog *openSettingsDialog(QWidget *host, Settings &settings)
{
  return new SettingsDialog(host->window(), settings);
}
