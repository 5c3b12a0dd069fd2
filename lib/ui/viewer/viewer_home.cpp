#include "ui/viewer/viewer_home.h"

#include "services/dialogs/file_dialogs.h"
#include "services/shell/shell_operations.h"
#include "ui/app/zalb_app.h"
#include "ui/viewer/viewer_page.h"
#include "ui/widgets/overlay_confirmer.h"
#include "viewer/viewer_page_state.h"

ViewerPage *addViewerHome(ZalbApp &root, const std::optional<QString> &startupPath, WindowControl &window,
                          Settings &settings)
{
  auto *confirmer = new OverlayConfirmer(&root, settings);
  auto *state =
      new ViewerPageState(startupPath, window, systemFileDialogs(), systemShell(), *confirmer, &root);
  auto *page = new ViewerPage(*state, settings, &root);
  root.homeLayout()->addWidget(page);
  return page;
}
