/*
 * Lays out the window's title bar and ties its controls to the settings. The language and theme
 * chips only write a setting; the changed signal then runs refresh, which sets every label,
 * selection, icon and accessible text again from the current values. The colour chip opens or
 * closes a ColourMenu, while the settings chip and the main action are passed on as signals for
 * the owner to handle. The title and the action come from outside through setTitle and setAction.
 */
#include "ui/chrome/title_bar.h"

#include "settings/accent.h"
#include "settings/settings.h"
#include "ui/chrome/action_button.h"
#include "ui/chrome/chip.h"
#include "ui/chrome/colour_menu.h"
#include "ui/chrome/flags.h"
#include "ui/chrome/tinted_icon.h"
#include "ui/chrome/title_drag_area.h"
#include "ui/chrome/window_buttons.h"
#include "ui/widgets/resource_picture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace {

constexpr int kIconSize = 18;
// Laid out as alpha, red, green, blue; the leading FF makes it opaque when read with fromRgba.
constexpr QRgb kSunAmber = 0xFFFFD54F;

/// The rounded box of the chips: white at 0.14, radius 8, 32 high.
class ChipGroup : public QWidget
{
public:
  explicit ChipGroup(QWidget *parent) : QWidget(parent)
  {
    setObjectName(QStringLiteral("title-group"));
    setFixedHeight(32);
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // White at alpha 36 (0.14 × 255 = 35.7, rounded), so the title gradient shows through the box.
    painter.setBrush(QColor(255, 255, 255, qRound(0.14 * 255)));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

/// The logo drawn from its vectors at the screen's device pixel ratio (no
/// scaled bitmap: crisp at 150 % and 200 %); the bitmap where the source is missing.
class VectorLogo : public QWidget
{
public:
  explicit VectorLogo(QWidget *parent) : QWidget(parent), m_svg(QStringLiteral(":/assets/src/logo.svg")) {}

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    const qreal dpr = painter.paintEngine()->paintDevice()->devicePixelRatioF(); // the screen's, or a grab's
    // The vectors are rendered again only when the size or the pixel ratio has changed; other
    // repaints copy the cached pixmap.
    if (m_cache.isNull() || m_cache.devicePixelRatio() != dpr || m_cacheSize != size()) {
      m_cacheSize = size();
      // The cache is sized in device pixels: a 26 by 26 logo at 150 % gets 39 by 39.
      m_cache = QPixmap((QSizeF(size()) * dpr).toSize());
      m_cache.fill(Qt::transparent);
      QPainter p(&m_cache);
      p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
      if (m_svg.isValid())
        m_svg.render(&p, QRectF(QPointF(0, 0), QSizeF(m_cache.size())));
      else
        p.drawPixmap(m_cache.rect(), resourcePicture(QStringLiteral(":/assets/logo.png"), "png"));
      p.end();
      // Set only after the drawing is done. Set earlier, it would scale the inner painter too, and
      // the logo, already drawn to the full pixel size, would overflow the cache. From here on the
      // 39 pixels count as 26 when drawn on the bar.
      m_cache.setDevicePixelRatio(dpr);
    }
    painter.drawPixmap(0, 0, m_cache);
  }

private:
  QSvgRenderer m_svg;
  QPixmap m_cache;
  QSize m_cacheSize;
};

QWidget *separator(QWidget *parent)
{
  auto *bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("title-separator"));
  bar->setFixedSize(1, 18);
  // A plain QWidget does not fill itself with its palette's Window colour unless this is on, and
  // the line would be invisible.
  bar->setAutoFillBackground(true);
  QPalette p = bar->palette();
  p.setColor(QPalette::Window, QColor(255, 255, 255, qRound(0.3 * 255)));
  bar->setPalette(p);
  return bar;
}

} // namespace

// Widgets join the row from left to right, so the order of the addWidget and addSpacing calls is
// the order on screen. The closing refresh needs every chip, flag and button to exist already.
TitleBar::TitleBar(WindowControl &control, Settings &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
  setObjectName(QStringLiteral("title-bar"));
  setFixedHeight(kHeight);
  setAcceptDrops(false);
  auto *row = new QHBoxLayout(this);
  // No margin on the right, so the caption buttons reach the window's edge.
  row->setContentsMargins(10, 0, 0, 0);
  row->setSpacing(0);

  m_logo = new VectorLogo(this);
  m_logo->setObjectName(QStringLiteral("title-logo"));
  m_logo->setFixedSize(26, 26);
  row->addWidget(m_logo);
  row->addSpacing(8);

  m_name = new QLabel(QStringLiteral("QUELT ZALB"), this);
  m_name->setObjectName(QStringLiteral("title-name"));
  QFont nameFont = m_name->font();
  nameFont.setPixelSize(13);
  nameFont.setWeight(QFont::ExtraBold);
  nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  m_name->setFont(nameFont);
  QPalette white = m_name->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  m_name->setPalette(white);
  row->addWidget(m_name);

  m_dragArea = new TitleDragArea(control, this);
  // The only stretch in the row: the drag area takes all the width the other items leave.
  row->addWidget(m_dragArea, 1);

  auto *group = new ChipGroup(this);
  auto *chips = new QHBoxLayout(group);
  chips->setContentsMargins(4, 0, 4, 0);
  chips->setSpacing(0);
  m_frFlag = new FlagView(FlagView::Flag::French);
  m_ukFlag = new FlagView(FlagView::Flag::British);
  m_french = addChip(QStringLiteral("chip-fr"), m_frFlag);
  m_english = addChip(QStringLiteral("chip-en"), m_ukFlag);
  m_colour = addChip(QStringLiteral("chip-color"),
                     new TintedIcon(QStringLiteral("palette_outlined"), kIconSize, Qt::white));
  // Icon and colour are only a start; refresh picks the real ones from the theme before the
  // constructor ends.
  m_themeIcon = new TintedIcon(QStringLiteral("light_mode_round"), kIconSize, Qt::white);
  m_theme = addChip(QStringLiteral("chip-theme"), m_themeIcon);
  m_settingsChip = addChip(QStringLiteral("chip-settings"),
                           new TintedIcon(QStringLiteral("settings_outlined"), kIconSize, Qt::white));
  for (Chip *chip : {m_french, m_english}) {
    // addChip creates the chips as children of the bar; here they move into the group, whose
    // rounded box is painted behind them.
    chip->setParent(group);
    chips->addWidget(chip);
  }
  chips->addSpacing(3);
  chips->addWidget(separator(group));
  chips->addSpacing(3);
  for (Chip *chip : {m_colour, m_theme, m_settingsChip}) {
    chip->setParent(group);
    chips->addWidget(chip);
  }
  row->addWidget(group, 0, Qt::AlignVCenter);
  row->addSpacing(14);

  m_action = new ActionButton(this);
  row->addWidget(m_action, 0, Qt::AlignVCenter);
  row->addSpacing(8);

  m_windowButtons = new WindowButtons(control, settings, this);
  row->addWidget(m_windowButtons);

  connect(m_french, &QAbstractButton::clicked, this,
          [this] { m_settings.update({.lang = QStringLiteral("fr")}); });
  connect(m_english, &QAbstractButton::clicked, this,
          [this] { m_settings.update({.lang = QStringLiteral("en")}); });
  connect(m_colour, &QAbstractButton::clicked, this, &TitleBar::toggleColourMenu);
  connect(m_theme, &QAbstractButton::clicked, this,
          [this] { m_settings.update({.dark = !m_settings.dark()}); });
  // The bar opens no dialog itself; it only announces the wish.
  connect(m_settingsChip, &QAbstractButton::clicked, this, &TitleBar::settingsRequested);
  connect(m_action, &QAbstractButton::clicked, this, &TitleBar::actionTriggered);
  connect(&settings, &Settings::changed, this, &TitleBar::refresh);
  refresh();
}

Chip *TitleBar::addChip(const QString &name, QWidget *content)
{
  auto *chip = new Chip(QString(), content, this);
  chip->setObjectName(name);
  return chip;
}

void TitleBar::setTitle(const QString &title)
{
  m_dragArea->setTitle(title);
  m_dragArea->setAccessibleName(title);
}

// The icon name is kept because refresh has to hand it to the button again with each new accent
// colour; the label is not kept, as refresh reads it back from the button.
void TitleBar::setAction(const QString &iconName, const QString &label)
{
  m_actionIcon = iconName;
  m_action->set(iconName, label, m_settings.color());
  m_action->setAccessibleName(label);
}

void TitleBar::toggleColourMenu()
{
  // The QPointer turns null by itself once the menu is destroyed, so a menu counts as open for as
  // long as its object exists, however it was closed.
  if (m_colourMenu) {
    m_colourMenu->close();
    return;
  }
  m_colourMenu = new ColourMenu(m_settings, m_colour);
  m_colourMenu->popUp();
  m_colourMenu->focusCurrent(); // the arrow keys go along the discs at once
}

// Sets everything from scratch and can be run at any time after construction. A language other
// than "fr" counts as English for the flags and chips.
void TitleBar::refresh()
{
  const bool french = m_settings.lang() == u"fr";
  const bool dark = m_settings.dark();
  m_frFlag->setCurrent(french);
  m_ukFlag->setCurrent(!french);
  m_french->setSelected(french);
  m_english->setSelected(!french);
  // Each language is named in its own language, so these two labels are never translated.
  m_french->setLabel(QStringLiteral("Français"));
  m_english->setLabel(QStringLiteral("English"));
  m_colour->setLabel(frEn(m_settings, QStringLiteral("Couleur du logiciel"), QStringLiteral("App color")));
  // The theme chip names and shows the theme a tap switches to.
  m_theme->setLabel(dark ? frEn(m_settings, QStringLiteral("Mode clair"), QStringLiteral("Light mode"))
                         : frEn(m_settings, QStringLiteral("Mode sombre"), QStringLiteral("Dark mode")));
  // With the dark theme on, the chip shows an amber sun and reads "Light mode"; with the light
  // theme, a white moon and "Dark mode".
  m_themeIcon->set(dark ? QStringLiteral("light_mode_round") : QStringLiteral("dark_mode_round"),
                   dark ? QColor::fromRgba(kSunAmber) : QColor(Qt::white));
  m_settingsChip->setLabel(frEn(m_settings, QStringLiteral("Réglages"), QStringLiteral("Settings")));
  // Icon and text go back unchanged; only the accent colour is new.
  m_action->set(m_actionIcon, m_action->text(), m_settings.color());
  // Has to come before the accessible description below, which copies this tooltip in the current
  // language.
  m_action->setToolTip(frEn(m_settings, QStringLiteral("Ouvrir une image (Ctrl+O)"),
                            QStringLiteral("Open an image (Ctrl+O)")));
  // What a screen reader says: the tooltip as the name, what a press does as the description.
  for (Chip *chip : {m_french, m_english, m_colour, m_theme, m_settingsChip})
    chip->setAccessibleName(chip->toolTip());
  m_french->setAccessibleDescription(frEn(m_settings, QStringLiteral("Affiche le logiciel en français"),
                                          QStringLiteral("Shows the program in French")));
  m_english->setAccessibleDescription(frEn(m_settings, QStringLiteral("Affiche le logiciel en anglais"),
                                           QStringLiteral("Shows the program in English")));
  m_colour->setAccessibleDescription(frEn(m_settings, QStringLiteral("Ouvre le choix de la couleur"),
                                          QStringLiteral("Opens the choice of color")));
  m_theme->setAccessibleDescription(dark ? frEn(m_settings, QStringLiteral("Passe au thème clair"),
                                                QStringLiteral("Switches to the light theme"))
                                         : frEn(m_settings, QStringLiteral("Passe au thème sombre"),
                                                QStringLiteral("Switches to the dark theme")));
  m_settingsChip->setAccessibleDescription(frEn(m_settings,
                                                QStringLiteral("Ouvre les réglages de langue et de couleur"),
                                                QStringLiteral("Opens the language and color settings")));
  m_action->setAccessibleName(m_action->text());
  m_action->setAccessibleDescription(m_action->toolTip());
  // The bar's own background depends on the settings as well, and the child widgets' updates do
  // not repaint all of it.
  update();
}

void TitleBar::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  // The gradient is built from the current rectangle at each paint, so it spans the bar at any
  // window width.
  painter.fillRect(rect(), Accent::titleGradient(QRectF(rect()), m_settings));
}
