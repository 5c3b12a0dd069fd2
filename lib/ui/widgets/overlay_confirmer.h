#pragma once
// The confirmation dialog as an in-window modal: a barrier covering the whole
// window dims it and catches every click, with a card in its middle. The
// card's two buttons answer false and true; Escape or a click on the barrier
// beside the card closes it without an answer. While it is open the keyboard
// focus is inside it, so the page's keys do nothing; afterwards the focus
// goes back where it was.

#include "viewer/confirmer.h"

#include <QObject>
#include <QPointer>

class QWidget;
class Settings;
class ConfirmBarrier;

class OverlayConfirmer : public QObject, public Confirmer
{
  Q_OBJECT
public:
  /// The dialog opens over host's window; colours follow settings.
  OverlayConfirmer(QWidget *host, Settings &settings);
  ~OverlayConfirmer() override;

  /// A question already open is closed without an answer first.
  QFuture<std::optional<bool>> confirm(const ConfirmRequest &request) override;

  /// The open dialog's barrier (objectName "confirm-barrier"), or null.
  QWidget *openBarrier() const;

private:
  QPointer<QWidget> m_host;
  Settings &m_settings;
  QPointer<ConfirmBarrier> m_open;
};
