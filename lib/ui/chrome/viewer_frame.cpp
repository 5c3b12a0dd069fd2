/*
 * Keeps the title bar and side bar around the viewer page in step with its state and the settings.
 * Everything goes through refresh(), run once at construction and again on each change signal from
 * either source. It removes both bars in full screen, builds whichever is missing otherwise, then
 * rewrites the title and action text.
 */
#include "ui/chrome/viewer_frame.h"

#include "settings/settings.h"
#include "ui/chrome/settings_dialog.h"
#include "ui/chrome/side_bar.h"
#include "ui/chrome/title_bar.h"
#include "ui/viewer/viewer_page.h"
#include "viewer/shown_name.h"
#include "viewer/viewer_page_state.h"

#include <QBoxLayout>
#include <QFileInfo>

// Only the last part of the path is kept: "/photos/trip/cat.png" passes "cat.png" on to
// isolatedFileName().
QString viewerFrameTitle(const std::optional<QString> &current, bool french)
{
  if (current)
    return isolatedFileName(QFileInfo(*current).fileName());
  return french ? QStringLiteral("Visionneuse d'images") : QStringLiteral("Image viewer");
}

ViewerFrame::ViewerFrame(ViewerPage &page, Settings &settings, WindowControl &control)
    : QObject(&page), m_page(page), m_settings(settings), m_control(control)
{
  setObjectName(QStringLiteral("viewer-frame"));
  connect(&page.state(), &ViewerPageState::changed, this, &ViewerFrame::refresh);
  connect(&settings, &Settings::changed, this, &ViewerFrame::refresh);
  refresh();
}

TitleBar *ViewerFrame::titleBar() const { return m_titleBar; }
SideBarFrame *ViewerFrame::sideBar() const { return m_sideBar; }

void ViewerFrame::refresh()
{
  Settings &settings = m_settings;
  if (m_page.state().fullScreen()) {
    // Deleting clears the QPointer, so the null tests below rebuild the bars later; a repeated
    // refresh in full screen deletes null, which does nothing.
    delete m_titleBar; // its caption buttons stop listening with it
    delete m_sideBar;
    return;
  }
  if (!m_titleBar) {
    m_titleBar = new TitleBar(m_control, settings, &m_page);
    m_page.columnLayout()->insertWidget(0, m_titleBar);
    connect(m_titleBar, &TitleBar::actionTriggered, &m_page, [this] { m_page.state().open(); });
    connect(m_titleBar, &TitleBar::settingsRequested, &m_page,
            [this] { openSettingsDialog(&m_page, m_settings); });
  }
  if (!m_sideBar) {
    m_sideBar = new SideBarFrame(settings, &m_page);
    m_page.imageRowLayout()->insertWidget(0, m_sideBar);
  }
  // Set on every refresh, not just after building, so a bar that already exists follows a new file
  // or language.
  m_titleBar->setTitle(viewerFrameTitle(m_page.state().current(), settings.lang() == u"fr"));
  m_titleBar->setAction(QStringLiteral("folder_open_round"),
                        frEn(settings, QStringLiteral("Ouvrir"), QStringLiteral("Open")));
}
