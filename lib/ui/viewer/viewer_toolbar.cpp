/*
 * Lays out a fixed-height row of buttons around an information line and brings it in step with the
 * state and the settings. The constructor creates the children, connects each click to a call on
 * the state or to the menu's popup, and ends with refresh(), which rereads everything each time.
 * Nothing here listens to a change signal, so the owner has to call refresh() after a change.
 */
#include "ui/viewer/viewer_toolbar.h"

#include "settings/accent.h"
#include "settings/settings.h"
#include "ui/viewer/info_line_label.h"
#include "ui/viewer/viewer_more_menu.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/pill_button.h"
#include "viewer/info_line.h"
#include "viewer/viewer_page_state.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

/// A thin vertical line between the open buttons and the navigation.
class ToolbarDivider : public QWidget
{
public:
  explicit ToolbarDivider(QWidget *parent) : QWidget(parent)
  {
    setObjectName(QStringLiteral("tool-divider"));
    // The width leaves 8 px free on both sides of the 1 px line painted at x = 8: 8 + 1 + 8 = 17.
    setFixedSize(17, 24);
  }
  // Assigning this repaints nothing; ViewerToolbar::refresh() follows it with update().
  QColor colour;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.fillRect(QRect(8, 0, 1, height()), colour);
  }
};

} // namespace

ViewerToolbar::ViewerToolbar(ViewerPageState &state, Settings &settings, QWidget *parent)
    : QWidget(parent), m_state(state), m_settings(settings)
{
  setObjectName(QStringLiteral("viewer-toolbar"));
  setFixedHeight(kHeight);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kPadding, 0, kPadding, 0);
  row->setSpacing(0);

  // Creating a button does not place it: the two loops further down decide the order in the row,
  // and refresh() adds the tooltips and colours.
  m_open = addButton(QStringLiteral("tool-open"), QStringLiteral("folder_open"));
  m_openFolder = addButton(QStringLiteral("tool-open-folder"), QStringLiteral("drive_folder_upload"));
  m_divider = new ToolbarDivider(this);
  m_previous = addButton(QStringLiteral("tool-previous"), QStringLiteral("chevron_left"));
  m_next = addButton(QStringLiteral("tool-next"), QStringLiteral("chevron_right"));
  m_info = new InfoLineLabel(this);
  m_info->setObjectName(QStringLiteral("viewer-info-line"));
  QFont infoFont = m_info->font();
  // A size in pixels keeps the text in proportion to the fixed height of the bar, whatever point
  // size the inherited font has.
  infoFont.setPixelSize(13);
  m_info->setFont(infoFont);
  m_zoomOut = addButton(QStringLiteral("tool-zoom-out"), QStringLiteral("zoom_out"));
  m_fit = addButton(QStringLiteral("tool-fit"), QStringLiteral("fit_screen"));
  m_zoomIn = addButton(QStringLiteral("tool-zoom-in"), QStringLiteral("zoom_in"));
  m_rotateLeft = addButton(QStringLiteral("tool-rotate-left"), QStringLiteral("rotate_left"));
  m_rotateRight = addButton(QStringLiteral("tool-rotate-right"), QStringLiteral("rotate_right"));
  m_saveRotation = new PillButton(PillButton::Look::Text, QStringLiteral("save"), 18, this);
  m_saveRotation->setObjectName(QStringLiteral("tool-save-rotation"));
  // A click must not take the keyboard away from the page, whose keyPressEvent() runs the viewer's
  // keys.
  m_saveRotation->setFocusPolicy(Qt::NoFocus);
  m_slideshow = addButton(QStringLiteral("tool-slideshow"), QStringLiteral("slideshow"));
  m_fullScreen = addButton(QStringLiteral("tool-full-screen"), QStringLiteral("fullscreen"));
  m_more = addButton(QStringLiteral("tool-more"), QStringLiteral("more_vert"));

  // The casts give the braced list one element type; IconButton and QWidget pointers mixed would
  // not compile here.
  for (QWidget *item : {static_cast<QWidget *>(m_open), static_cast<QWidget *>(m_openFolder), m_divider,
                        static_cast<QWidget *>(m_previous), static_cast<QWidget *>(m_next)})
    row->addWidget(item);
  row->addSpacing(8);
  // The stretch gives the information line all the width the buttons leave, which pushes the
  // second group to the right edge.
  row->addWidget(m_info, 1);
  for (QWidget *item :
       {static_cast<QWidget *>(m_zoomOut), static_cast<QWidget *>(m_fit), static_cast<QWidget *>(m_zoomIn),
        static_cast<QWidget *>(m_rotateLeft), static_cast<QWidget *>(m_rotateRight),
        static_cast<QWidget *>(m_saveRotation), static_cast<QWidget *>(m_slideshow),
        static_cast<QWidget *>(m_fullScreen), static_cast<QWidget *>(m_more)})
    row->addWidget(item);

  // As a child of the toolbar the menu is deleted with it.
  m_menu = new ViewerMoreMenu(state, this);

  connect(m_open, &QAbstractButton::clicked, this, [this] { m_state.open(); });
  connect(m_openFolder, &QAbstractButton::clicked, this, [this] { m_state.openFolder(); });
  connect(m_previous, &QAbstractButton::clicked, this, [this] { m_state.go(-1); });
  connect(m_next, &QAbstractButton::clicked, this, [this] { m_state.go(+1); });
  connect(m_zoomOut, &QAbstractButton::clicked, this, [this] { m_state.zoomOut(); });
  connect(m_fit, &QAbstractButton::clicked, this, [this] { m_state.fit(); });
  connect(m_zoomIn, &QAbstractButton::clicked, this, [this] { m_state.zoomIn(); });
  connect(m_rotateLeft, &QAbstractButton::clicked, this, [this] { m_state.rotateLeft(); });
  connect(m_rotateRight, &QAbstractButton::clicked, this, [this] { m_state.rotateRight(); });
  connect(m_saveRotation, &QAbstractButton::clicked, this, [this] { m_state.saveRotation(); });
  connect(m_slideshow, &QAbstractButton::clicked, this, [this] { m_state.toggleSlideshow(); });
  connect(m_fullScreen, &QAbstractButton::clicked, this, [this] { m_state.toggleFull(); });
  // popup() wants screen coordinates, so the button's bottom left corner is mapped to them and the
  // menu opens just below it. Opening emits aboutToShow, which rebuilds the entries first.
  connect(m_more, &QAbstractButton::clicked, this,
          [this] { m_menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height()))); });
  // This stays last because refresh() uses every child created above.
  refresh();
}

// The toolbar as parent owns the button, and it is also what lets findChildren() in refresh()
// reach it for colouring.
IconButton *ViewerToolbar::addButton(const QString &objectName, const QString &icon)
{
  auto *button = new IconButton(icon, this);
  button->setObjectName(objectName);
  return button;
}

// Sets every property again instead of tracking what changed, so it can be called any number of
// times, in any state.
void ViewerToolbar::refresh()
{
  const bool image = m_state.hasCurrent();
  const bool running = m_state.slideshowRunning();
  const QColor text = Accent::text(m_settings);

  m_open->setToolTip(frEn(m_settings, "Ouvrir une image (Ctrl+O)", "Open an image (Ctrl+O)"));
  m_openFolder->setToolTip(frEn(m_settings, "Ouvrir un dossier", "Open a folder"));
  m_previous->setToolTip(frEn(m_settings, "Image précédente (←)", "Previous image (←)"));
  m_next->setToolTip(frEn(m_settings, "Image suivante (→)", "Next image (→)"));
  m_zoomOut->setToolTip(frEn(m_settings, "Zoom arrière (-)", "Zoom out (-)"));
  m_fit->setToolTip(frEn(m_settings, "Ajuster à l'écran (0)", "Fit to screen (0)"));
  m_zoomIn->setToolTip(frEn(m_settings, "Zoom avant (+)", "Zoom in (+)"));
  m_rotateLeft->setToolTip(frEn(m_settings, "Pivoter à gauche (L)", "Rotate left (L)"));
  m_rotateRight->setToolTip(frEn(m_settings, "Pivoter à droite (R)", "Rotate right (R)"));
  // One button both starts and stops the slideshow, so its tooltip and icon name what the next
  // click will do.
  m_slideshow->setToolTip(running ? frEn(m_settings, "Arrêter le diaporama", "Stop slideshow")
                                  : frEn(m_settings, "Diaporama (Espace)", "Slideshow (Space)"));
  m_slideshow->setIconName(running ? QStringLiteral("stop") : QStringLiteral("slideshow"));
  m_fullScreen->setToolTip(frEn(m_settings, "Plein écran (F11)", "Full screen (F11)"));
  m_fullScreen->setIconName(m_state.fullScreen() ? QStringLiteral("fullscreen_exit")
                                                 : QStringLiteral("fullscreen"));
  m_more->setToolTip(frEn(m_settings, "Plus", "More"));

  // These eight need a current image. The two open buttons, full screen and More are left out, so
  // they stay usable on an empty viewer.
  for (IconButton *needsImage :
       {m_previous, m_next, m_zoomOut, m_fit, m_zoomIn, m_rotateLeft, m_rotateRight, m_slideshow})
    needsImage->setEnabled(image);
  // Searching the children covers every button made by addButton(), so a new one gets its colour
  // without being listed here.
  for (IconButton *button : findChildren<IconButton *>())
    button->setColour(text);

  m_saveRotation->setText(frEn(m_settings, "Enregistrer la rotation", "Save rotation"));
  m_saveRotation->setColours(Qt::transparent, Accent::accent(m_settings));
  // A hidden widget takes no room in the layout, so the information line gets this width back
  // while there is no rotation to save.
  m_saveRotation->setVisible(m_state.canSaveRotation());

  // The divider is the text colour at 20 % opacity, so it follows the theme without a colour of
  // its own.
  QColor line = text;
  line.setAlphaF(0.2);
  // The header knows m_divider only as a QWidget, since ToolbarDivider is local to this file. The
  // cast holds because the constructor stores nothing else there.
  static_cast<ToolbarDivider *>(m_divider)->colour = line;
  m_divider->update();

  m_info->setColour(Accent::muted(m_settings));
  const InfoLineParts facts = infoLineParts(infoFacts(m_state), m_settings.lang() == QLatin1String("fr"));
  m_info->setParts(facts.name, facts.rest);
  // The background may have changed with the theme, and updating the children does not repaint it.
  update();
}

// The colour is read at paint time and not cached, so update() alone is enough to show a new one.
void ViewerToolbar::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), Accent::ribbon(m_settings)); }
