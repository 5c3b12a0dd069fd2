/*
 * Creates the state, the page, the frame and the picture views in the order they need each other,
 * then puts the page inside the update check, which becomes the widget in the root's layout.
 */
#include "ui/viewer/viewer_home.h"

#include "settings/settings.h"
#include "ui/app/zalb_app.h"
#include "ui/chrome/viewer_frame.h"
#include "ui/image/image_view.h"
#include "ui/image/thumbnail_strip.h"
#include "ui/quelt_apps/quelt_update_check.h"
#include "ui/viewer/image_area.h"
#include "ui/viewer/viewer_page.h"
#include "ui/widgets/overlay_confirmer.h"
#include "viewer/viewer_page_state.h"

ViewerPage *addViewerHome(ZalbApp &root)
{
  const Services &services = root.services();
  auto *confirmer = new OverlayConfirmer(&root, services.settings);
  auto *state = new ViewerPageState(root.startupPath(), services, *confirmer, &root);
  auto *page = new ViewerPage(*state, services.settings, &root);
  new ViewerFrame(*page, services.settings, services.window); // title bar and side column
  page->imageArea()->setImageContent(new ImageView(*state, services));
  page->setThumbnailStrip(new ThumbnailStrip(*state, services));
  // The language test can run after this function has returned, so it captures a copy of this
  // pointer, and each call reads the language of that moment.
  Settings *settings = &services.settings;
  root.homeLayout()->addWidget(new QueltUpdateCheck(
      QStringLiteral("zalb"), [settings] { return settings->lang() == QLatin1String("en"); }, page));
  return page;
}
