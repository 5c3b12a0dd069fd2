#pragma once
// The colour menu's grid: the ten accents as 34-px gradient discs, 8 apart
// in a width of 200 (lines of four, four and two). The current accent has a
// ring in the theme's on-surface colour and a white check. A tap applies the
// accent at once; the grid follows the settings while it exists.

#include <QList>
#include <QWidget>

class Settings;
class AccentDisc;

class AccentSwatches : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kWidth = 200;
  static constexpr int kGap = 8;

  explicit AccentSwatches(Settings &settings, QWidget *parent = nullptr);

  void refresh();
  const QList<AccentDisc *> &discs() const { return m_discs; }

private:
  Settings &m_settings;
  QList<AccentDisc *> m_discs;
};

/// The ten discs of a chooser, laid out in width with gap, applying the
/// tapped accent through settings. Shared by the grid and the dialog.
QList<AccentDisc *> addAccentDiscs(QWidget *parent, Settings &settings, int gap, int width, bool menuLook);

/// Marks the current accent and names each disc in the settings' language.
void refreshAccentDiscs(const QList<AccentDisc *> &discs, const Settings &settings, const QColor &ring);
