/*
 * Fills the menu from the state's entries on aboutToShow and routes a choice back to the state
 * through the id kept in each action's data.
 */
#include "ui/viewer/viewer_more_menu.h"

#include "viewer/viewer_page_state.h"

ViewerMoreMenu::ViewerMoreMenu(ViewerPageState &state, QWidget *parent) : QMenu(parent), m_state(state)
{
  setObjectName(QStringLiteral("viewer-more-menu"));
  setStyleSheet(QStringLiteral("QMenu::item { height: %1px; padding: 0px 24px 0px 16px; }").arg(kItemHeight));
  connect(this, &QMenu::aboutToShow, this, &ViewerMoreMenu::rebuild);
  connect(this, &QMenu::triggered, this,
          [this](QAction *action) { m_state.moreMenuSelected(action->data().toString()); });
}

void ViewerMoreMenu::rebuild()
{
  // The actions of the previous opening are deleted here, so no pointer to one may be kept across
  // openings.
  clear();
  for (const MoreMenuEntry &entry : m_state.moreMenu()) {
    if (entry.divider) {
      addSeparator();
      continue;
    }
    QAction *action = addAction(entry.label);
    action->setObjectName(QStringLiteral("more-") + entry.id);
    action->setData(entry.id);
    action->setEnabled(entry.enabled);
  }
}
