#pragma once
// The suite catalogue as an in-window modal over black at 54 %: a card of
// radius 14, at most 820 wide and 32 in from the window's edges, with the
// red gradient header (icon, title, subtitle, close) and the eight programs
// below it, in a list that scrolls when the window is too short. Each entry
// offers the first action that applies: "Installed" for the program showing
// the page, "Download" (its Store page) when it has a Store id, else "Coming
// soon". It closes by its close button, a click beside it or Escape. It
// follows the theme while open.

#include "services/suite/suite_catalogue.h"
#include "ui/widgets/modal_barrier.h"

#include <QFuture>
#include <functional>

class QScrollArea;

class AppsPage : public ModalBarrier
{
  Q_OBJECT
public:
  using StoreOpener = std::function<void(const QString &productId)>;
  static constexpr int kMaxWidth = 820;
  static constexpr int kMargin = 32;
  static constexpr int kRadius = 14;

  /// Over window; dark follows the theme; opener defaults to openStorePage.
  AppsPage(QWidget *window, const QString &appId, bool english, bool dark,
           const QList<QueltApp> &apps = suiteCatalogue(), StoreOpener opener = {});

  QScrollArea *list() const { return m_list; }
  bool isDark() const { return m_dark; }
  /// Recolours the card and the entries for the dark or the light theme.
  void applyLook(bool dark);
  /// The current theme's brightness, from the application's palette.
  static bool applicationIsDark();

protected:
  QRect cardGeometry() const override;
  void changeEvent(QEvent *event) override;

private:
  struct Entry
  {
    QWidget *panel;
    QWidget *name;
    QWidget *blurb;
    QWidget *action;
  };

  QWidget *header(bool english);
  QWidget *entry(const QueltApp &app, const QString &appId, bool english, bool dark);

  QScrollArea *m_list;
  StoreOpener m_opener;
  QList<Entry> m_entries;
  bool m_dark = true;
};

/// Opens the catalogue for this viewer ("zalb") over host's window, in the
/// theme of host's palette; finishes when the page has closed.
QFuture<void> showAppsPage(QWidget *host, bool english);
