#include "ui/viewer/image_area.h"

#include "settings/accent.h"
#include "settings/settings.h"
#include "ui/viewer/welcome_content.h"
#include "ui/widgets/round_arrow_button.h"
#include "viewer/viewer_page_state.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

/// The layer shown while something is dragged over the area: the accent's
/// soft colour with a centred white invitation.
class DropOverlay : public QWidget
{
public:
  explicit DropOverlay(QWidget *parent) : QWidget(parent)
  {
    setObjectName(QStringLiteral("viewer-drop-overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPixelSize(26);
    setFont(f);
  }
  QColor colour;
  QString text;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.fillRect(rect(), colour);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
  }
};

namespace {

/// The viewer reads a dropped file and never takes it away from its folder:
/// a copy, or else a link; a source that offers only a move is refused
/// (IgnoreAction). Accepting a move would let the file manager delete the file.
Qt::DropAction takenAction(Qt::DropActions offered)
{
  if (offered & Qt::CopyAction)
    return Qt::CopyAction;
  if (offered & Qt::LinkAction)
    return Qt::LinkAction;
  return Qt::IgnoreAction;
}

/// Accepts the drag as a copy or a link; false when it was refused.
bool acceptWithoutMove(QDropEvent *event)
{
  const Qt::DropAction action = takenAction(event->possibleActions());
  if (action == Qt::IgnoreAction || !event->mimeData()->hasUrls()) {
    event->ignore();
    return false;
  }
  event->setDropAction(action);
  event->accept();
  return true;
}

void keepFocusAway(QWidget *widget)
{
  widget->setFocusPolicy(Qt::NoFocus);
  for (QWidget *child : widget->findChildren<QWidget *>())
    child->setFocusPolicy(Qt::NoFocus);
}

} // namespace

ImageArea::ImageArea(ViewerPageState &state, Settings &settings, QWidget *parent)
    : QWidget(parent), m_state(state), m_settings(settings)
{
  setObjectName(QStringLiteral("viewer-image-area"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  m_dropOverlay = new DropOverlay(this);
  m_previous = new RoundArrowButton(QStringLiteral("chevron_left"), this);
  m_previous->setObjectName(QStringLiteral("viewer-arrow-previous"));
  m_next = new RoundArrowButton(QStringLiteral("chevron_right"), this);
  m_next->setObjectName(QStringLiteral("viewer-arrow-next"));
  connect(m_previous, &QAbstractButton::clicked, this, [this] { m_state.go(-1); });
  connect(m_next, &QAbstractButton::clicked, this, [this] { m_state.go(+1); });
  refresh();
}

void ImageArea::setImageContent(QWidget *content)
{
  if (content == m_imageContent)
    return;
  delete m_imageContent;
  m_imageContent = content;
  if (content) {
    content->setParent(this);
    keepFocusAway(content);
  }
  placeLayers();
  refresh();
}

void ImageArea::buildWelcome()
{
  m_welcome = new WelcomeContent(m_settings, this);
  connect(m_welcome, &WelcomeContent::openImageClicked, this, [this] { m_state.open(); });
  connect(m_welcome, &WelcomeContent::openFolderClicked, this, [this] { m_state.openFolder(); });
  m_welcome->setGeometry(rect());
  m_welcome->lower(); // under the overlay and the arrows
}

void ImageArea::refresh()
{
  const bool image = m_state.hasCurrent();
  // Its logo and texts cost a few milliseconds, which a window opened on a
  // picture would spend before its first frame for nothing.
  if (!image && !m_welcome)
    buildWelcome();
  if (m_welcome) {
    m_welcome->refresh();
    m_welcome->setVisible(!image);
  }
  if (m_imageContent)
    m_imageContent->setVisible(image);

  m_dropOverlay->colour = Accent::accentSoft(m_settings);
  m_dropOverlay->text = frEn(m_settings, "Déposez une image ou un dossier", "Drop an image or a folder");
  m_dropOverlay->setVisible(m_state.dragging());
  m_dropOverlay->update();

  const bool arrows = image && !m_state.fullScreen();
  m_previous->setVisible(arrows);
  m_next->setVisible(arrows);

  // Stacking: content, overlay, arrows.
  m_dropOverlay->raise();
  m_previous->raise();
  m_next->raise();
}

void ImageArea::placeLayers()
{
  if (m_welcome)
    m_welcome->setGeometry(rect());
  if (m_imageContent)
    m_imageContent->setGeometry(rect());
  m_dropOverlay->setGeometry(rect());
  const int y = (height() - RoundArrowButton::kDiameter) / 2;
  m_previous->move(kArrowInset, y);
  m_next->move(width() - kArrowInset - RoundArrowButton::kDiameter, y);
}

void ImageArea::paintEvent(QPaintEvent *event)
{
  QPainter(this).fillRect(event->rect(), QColor::fromRgb(kBackground));
}

void ImageArea::resizeEvent(QResizeEvent *) { placeLayers(); }

void ImageArea::mouseDoubleClickEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton)
    return QWidget::mouseDoubleClickEvent(event);
  m_state.toggleFull();
}

void ImageArea::dragEnterEvent(QDragEnterEvent *event)
{
  // Only files and folders can be dropped, and only as a copy or a link.
  if (acceptWithoutMove(event))
    m_state.dragEntered();
}

void ImageArea::dragMoveEvent(QDragMoveEvent *event) { acceptWithoutMove(event); }

void ImageArea::dragLeaveEvent(QDragLeaveEvent *) { m_state.dragExited(); }

void ImageArea::dropEvent(QDropEvent *event)
{
  QStringList paths;
  for (const QUrl &url : event->mimeData()->urls()) {
    if (url.isLocalFile())
      paths << url.toLocalFile();
  }
  if (!acceptWithoutMove(event)) {
    m_state.dragExited();
    return;
  }
  m_state.dropped(paths);
}
