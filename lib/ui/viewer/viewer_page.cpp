#include "ui/viewer/viewer_page.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/viewer/image_area.h"
#include "ui/viewer/viewer_toolbar.h"
#include "ui/widgets/modal_gate.h"
#include "ui/widgets/toast_bar.h"
#include "viewer/viewer_keys.h"
#include "viewer/viewer_page_state.h"

#include <QKeyEvent>
#include <QVBoxLayout>

ViewerPage::ViewerPage(ViewerPageState &state, Settings &settings, QWidget *parent)
    : QWidget(parent), m_state(state), m_settings(settings)
{
  setObjectName(QStringLiteral("viewer-page"));
  setFocusPolicy(Qt::StrongFocus);

  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);
  m_toolbar = new ViewerToolbar(state, settings, this);
  m_imageArea = new ImageArea(state, settings, this);
  m_imageRow = new QHBoxLayout;
  m_imageRow->setContentsMargins(0, 0, 0, 0);
  m_imageRow->setSpacing(0);
  m_imageRow->addWidget(m_imageArea, 1);
  m_stripSlot = new QWidget(this);
  m_stripSlot->setObjectName(QStringLiteral("viewer-strip-slot"));
  m_stripSlot->setFixedHeight(kStripHeight);
  auto *slotLayout = new QVBoxLayout(m_stripSlot);
  slotLayout->setContentsMargins(0, 0, 0, 0);

  m_column->addWidget(m_toolbar);
  m_column->addLayout(m_imageRow, 1);
  m_column->addWidget(m_stripSlot);

  m_toast = new ToastBar(this);

  connect(&state, &ViewerPageState::changed, this, &ViewerPage::refresh);
  connect(&state, &ViewerPageState::toast, m_toast, &ToastBar::showMessage);
  connect(&settings, &Settings::changed, this, &ViewerPage::refresh);
  refresh();
}

void ViewerPage::setThumbnailStrip(QWidget *strip)
{
  QLayout *slotLayout = m_stripSlot->layout();
  while (QLayoutItem *old = slotLayout->takeAt(0)) {
    delete old->widget();
    delete old;
  }
  if (strip) {
    strip->setFocusPolicy(Qt::NoFocus);
    slotLayout->addWidget(strip);
  }
}

void ViewerPage::refresh()
{
  const bool full = m_state.fullScreen();
  m_toolbar->setVisible(!full);
  // While the folder of an image opened alone is being read, the strip's
  // place is kept, so the picture does not jump when the listing lands.
  const bool stripWanted = m_state.files().size() >= 2 || m_state.listingPending();
  m_stripSlot->setVisible(!full && stripWanted);
  m_toolbar->refresh();
  m_imageArea->refresh();
  const ColorScheme scheme = appScheme(m_settings.color(), m_settings.dark());
  m_toast->setColours(scheme.inverseSurface, scheme.onInverseSurface);
}

void ViewerPage::keyPressEvent(QKeyEvent *event)
{
  if (ModalGate::topLayer(window())) { // a dialog over the window has the keyboard
    event->accept();
    return;
  }
  // Held keys repeat their action: auto-repeated presses act like the first.
  const std::optional<ViewerKeyAction> action = viewerKeyAction(event->key(), event->modifiers());
  if (!action)
    return QWidget::keyPressEvent(event);
  event->accept();
  runViewerKeyAction(m_state, *action);
}

void ViewerPage::showEvent(QShowEvent *event)
{
  QWidget::showEvent(event);
  if (!m_focusTaken) { // the keys work from the first frame, without a click
    m_focusTaken = true;
    setFocus(Qt::OtherFocusReason);
    if (const QString held = m_state.takeHeldToast(); !held.isEmpty())
      m_toast->showMessage(held); // a start-up path that could not be opened
  }
}
