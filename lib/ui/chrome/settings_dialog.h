#pragma once
// The language and colour dialog, modal inside the window over a dimmed
// layer: a two-segment language selector, ten 38-px colour discs 10 apart in
// 380 (eight, then two) and "OK". Every choice applies at once through the
// settings; the dialog follows the settings while open, so a new language
// relabels it and a new colour moves its ring. It closes on "OK", a click
// beside it or Escape; closing undoes nothing.

#include "ui/widgets/modal_barrier.h"

#include <QList>

class Settings;
class AccentDisc;
class QLabel;
class QAbstractButton;
class PillButton;

class SettingsDialog : public ModalBarrier
{
  Q_OBJECT
public:
  static constexpr int kContentWidth = 380;
  static constexpr int kDiscGap = 10;

  SettingsDialog(QWidget *window, Settings &settings);

  void refresh();

protected:
  QRect cardGeometry() const override;

private:
  Settings &m_settings;
  QLabel *m_title;
  QLabel *m_languageLabel;
  QLabel *m_colourLabel;
  QAbstractButton *m_french;
  QAbstractButton *m_english;
  QList<AccentDisc *> m_discs;
  PillButton *m_ok;
};

/// Opens the dialog over host's window and returns it (it deletes itself when closed).
SettingsDialog *openSettingsDialog(QWidget *host, Settings &settings);
