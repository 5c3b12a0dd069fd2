/*
 * Builds the accent discs for a colour chooser and keeps their marks and names in step with the
 * settings. A click on a disc only updates the settings; ring and check move when the chooser
 * hears of the change and calls refreshAccentDiscs, as AccentSwatches does through refresh.
 */
#include "ui/chrome/accent_swatches.h"

#include "settings/accent.h"
#include "settings/accent_palette.h"
#include "ui/chrome/accent_disc.h"
#include "ui/chrome/disc_flow.h"

QList<AccentDisc *> addAccentDiscs(QWidget *parent, Settings &settings, int gap, int width, bool menuLook)
{
  const AccentDisc::Look look = menuLook ? AccentDisc::kMenuLook : AccentDisc::kDialogLook;
  const QList<AccentEntry> &palette = accentPalette();
  const QList<QPoint> corners = discFlow(palette.size(), look.diameter, gap, width);
  QList<AccentDisc *> discs;
  for (int i = 0; i < palette.size(); ++i) {
    const QString key = palette[i].key;
    auto *disc = new AccentDisc(key, QColor::fromRgba(palette[i].color), look, parent);
    disc->move(corners[i]);
    // The key is captured by value because the loop's copy ends with each turn. The settings
    // object is also the connection's context, so the connection ends with it and the captured
    // reference is not used afterwards.
    QObject::connect(disc, &QAbstractButton::clicked, &settings,
                     [&settings, key] { settings.update({.accent = key}); });
    discs.append(disc);
  }
  FocusButton::linkArrowGroup(QList<FocusButton *>(discs.begin(), discs.end()));
  // Same inputs as discFlow above, so the parent just encloses the discs: ten of 34 with gaps of 8
  // in 200 make three lines, 3 * 34 + 2 * 8 = 118 high.
  parent->setFixedSize(width, discFlowHeight(palette.size(), look.diameter, gap, width));
  return discs;
}

void refreshAccentDiscs(const QList<AccentDisc *> &discs, const Settings &settings, const QColor &ring)
{
  for (AccentDisc *disc : discs) {
    disc->setCurrent(disc->key() == settings.accent(), ring);
    if (disc->isCurrent() && !(disc->hasFocus())) // Tab comes to the current colour
      FocusButton::makeArrowEntry(disc);
    if (const AccentEntry *entry = findAccent(disc->key())) {
      disc->setToolTip(frEn(settings, entry->frenchName, entry->englishName));
      disc->setAccessibleName(disc->toolTip());
    }
    disc->setAccessibleDescription(
        disc->isCurrent()
            ? frEn(settings, QStringLiteral("Couleur du logiciel, choisie"),
                   QStringLiteral("App color, chosen"))
            : frEn(settings, QStringLiteral("Couleur du logiciel"), QStringLiteral("App color")));
  }
}

AccentSwatches::AccentSwatches(Settings &settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
  setObjectName(QStringLiteral("accent-swatches"));
  m_discs = addAccentDiscs(this, settings, kGap, kWidth, true);
  connect(&settings, &Settings::changed, this, &AccentSwatches::refresh);
  // The signal covers later changes only; the first marks and names need this call.
  refresh();
}

void AccentSwatches::refresh() { refreshAccentDiscs(m_discs, m_settings, Accent::text(m_settings)); }
