/*
 * Builds the left column and the handle that folds it, both driven by the settings. A click on the
 * handle only writes the `sidebar` setting; the changed signal then runs SideBarFrame::refresh,
 * which creates or deletes the SideBar and starts the width animation. The SideBar listens to the
 * same signal for its picture, button language and gradient, so the frame passes it nothing after
 * construction. m_shown remembers what has been built, which lets refresh tell a real show or hide
 * from a change of colour or language.
 */
#include "ui/chrome/side_bar.h"

#include "settings/settings.h"
#include "theme/color_mix.h"
#include "ui/quelt_apps/apps_button.h"
#include "ui/widgets/focus_button.h"
#include "ui/widgets/resource_picture.h"
#include "ui/widgets/rounded_pixmap.h"
#include "ui/widgets/svg_icon.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

/// The promotional picture, as wide as it is given, corners of radius 12,
/// with a soft shadow below. A missing picture takes no space.
class SidePicture : public QWidget
{
public:
  // The class stays at global scope because side_bar.h names it there through `class SidePicture
  // *m_picture`; inside the unnamed namespace it would be a different type.
  explicit SidePicture(QWidget *parent) : QWidget(parent)
  {
    setObjectName(QStringLiteral("sidebar-picture"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    // fromRgba keeps the alpha byte, 0x55 or 85 of 255, about a third opaque; building a QColor
    // straight from the number would drop it and give solid black.
    shadow->setColor(QColor::fromRgba(0x55000000));
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(14);
    setGraphicsEffect(shadow);
  }

  void setPath(const QString &path)
  {
    // refresh calls this on every settings change, so the early return keeps a colour change from
    // loading the same picture again.
    if (path == m_path)
      return;
    m_path = path;
    m_picture = resourcePicture(path, "jpeg");
    // The two language pictures may differ in proportions, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
  }
  QString path() const { return m_path; }
  bool hasPicture() const { return !m_picture.isNull(); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override
  {
    // Keeps the picture's proportions: one of 864 by 400 shown 216 wide gets a height of 100. The
    // null test also prevents a division by zero.
    return m_picture.isNull() ? 0 : qRound(width * qreal(m_picture.height()) / m_picture.width());
  }
  // 216 is the column's inner width, 240 less 12 of padding on each side; it has to change along
  // with those two constants.
  QSize sizeHint() const override { return {SideBar::kWidth - 2 * SideBar::kPadding, heightForWidth(216)}; }

protected:
  void paintEvent(QPaintEvent *) override
  {
    if (m_picture.isNull())
      return;
    QPainter painter(this);
    paintRoundedPixmap(painter, QRectF(rect()), m_picture, 12);
  }

private:
  QString m_path;
  QPixmap m_picture;
};

namespace {

/// The strip that collapses and expands the column.
class Handle : public FocusButton
{
public:
  explicit Handle(QWidget *parent) : FocusButton(parent)
  {
    setObjectName(QStringLiteral("sidebar-handle"));
    setFixedWidth(SideBarFrame::kHandleWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
  }
  void set(const QColor &fill, bool pointsLeft)
  {
    m_fill = fill;
    m_left = pointsLeft;
    update();
  }
  // The click handler reads the column's state from here, so the direction must be kept equal to
  // the setting; refresh does that through set.
  bool pointsLeft() const { return m_left; }

protected:
  qreal focusRingRadius() const override { return 2; }
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
    const QString icon = m_left ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right");
    // The icon is as wide as the handle, hence x = 0, and is centred in height: a handle 600 high
    // draws it at y = 292.
    painter.drawPixmap(0, (height() - 16) / 2, SvgIcon::pixmap(icon, 16, Qt::white, devicePixelRatioF()));
  }

private:
  QColor m_fill;
  bool m_left = true;
};

} // namespace

SideBar::SideBar(Settings &settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
  setObjectName(QStringLiteral("sidebar"));
  // The width stays at 240 even while the slot around it is narrower, so the animation clips the
  // column instead of squeezing its layout.
  setFixedWidth(kWidth);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("sidebar-scroll"));
  scroll->setFocusPolicy(Qt::NoFocus); // the arrows stay the viewer's; Tab goes to the apps button
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content take the width of the viewport, from which the picture's height is then
  // worked out.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without the transparent backgrounds the scroll area and its content would cover the gradient
  // painted by SideBar::paintEvent.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(0);
  m_picture = new SidePicture(content);
  column->addWidget(m_picture);
  column->addSpacing(10);
  m_apps = new AppsButton(QStringLiteral("zalb"), settings.lang() != u"fr", content);
  column->addWidget(m_apps);
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  connect(&settings, &Settings::changed, this, &SideBar::refresh);
  refresh();
}

QString SideBar::picturePath(const QString &lang)
{
  // Any language other than "fr" gets the English picture, the same test that chooses the button's
  // language.
  return lang == u"fr" ? QStringLiteral(":/assets/side.jpg") : QStringLiteral(":/assets/side_en.jpg");
}

void SideBar::refresh()
{
  m_picture->setPath(picturePath(m_settings.lang()));
  m_apps->setEnglish(m_settings.lang() != u"fr");
  update();
}

void SideBar::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  const QColor c = m_settings.color();
  QLinearGradient gradient(QPointF(0, 0), QPointF(0, height()));
  gradient.setColorAt(0, c);
  gradient.setColorAt(1, mixColors(c, Qt::black, 0.35));
  painter.fillRect(rect(), gradient);
}

// m_shown starts from the setting and the column is built to match, so the refresh at the end of
// the constructor only dresses the handle and starts no animation.
SideBarFrame::SideBarFrame(Settings &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_shown(settings.sidebar())
{
  setObjectName(QStringLiteral("sidebar-frame"));
  setAcceptDrops(false);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_slot = new QWidget(this);
  m_slot->setObjectName(QStringLiteral("sidebar-slot"));
  m_slot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  m_slot->setFixedWidth(m_shown ? SideBar::kWidth : 0);
  auto *slotLayout = new QHBoxLayout(m_slot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  slotLayout->setAlignment(Qt::AlignLeft);
  if (m_shown) {
    m_sideBar = new SideBar(settings, m_slot);
    slotLayout->addWidget(m_sideBar);
  }
  m_handle = new Handle(this);
  row->addWidget(m_slot);
  row->addWidget(m_handle);

  m_width.setDuration(kAnimationMs);
  m_width.setEasingCurve(QEasingCurve::OutCubic);
  connect(&m_width, &QVariantAnimation::valueChanged, this,
          [this](const QVariant &value) { m_slot->setFixedWidth(value.toInt()); });
  // A tap asks for the opposite of what the handle shows.
  connect(m_handle, &QAbstractButton::clicked, this, [this] {
    const bool shown = static_cast<Handle *>(m_handle)->pointsLeft();
    m_settings.update({.sidebar = !shown});
  });
  connect(&settings, &Settings::changed, this, &SideBarFrame::refresh);
  refresh();
}

int SideBarFrame::columnWidth() const { return m_slot->width(); }

void SideBarFrame::refresh()
{
  const bool shown = m_settings.sidebar();
  // The cast holds because the constructor stores nothing but a Handle in m_handle; the header
  // knows it only as a QAbstractButton, since Handle is local here.
  static_cast<Handle *>(m_handle)->set(mixColors(m_settings.color(), Qt::black, 0.2), shown);
  m_handle->setToolTip(
      shown ? frEn(m_settings, QStringLiteral("Replier la colonne"), QStringLiteral("Collapse the column"))
            : frEn(m_settings, QStringLiteral("Déplier la colonne"), QStringLiteral("Expand the column")));
  m_handle->setAccessibleName(m_handle->toolTip());
  m_handle->setAccessibleDescription(frEn(m_settings,
                                          QStringLiteral("Affiche ou masque la colonne de gauche"),
                                          QStringLiteral("Shows or hides the left column")));
  // Changes of colour or language end here; going on would build a second column or restart the
  // animation.
  if (shown == m_shown)
    return;
  m_shown = shown;
  if (shown) {
    m_sideBar = new SideBar(m_settings, m_slot);
    m_slot->layout()->addWidget(m_sideBar);
    // A child created after its parent is on screen starts hidden, so it is shown explicitly.
    m_sideBar->show();
  } else {
    // Deletion also ends the column's connection to the settings and turns the QPointer null,
    // which is how sideBar() reports a hidden column.
    delete m_sideBar; // the content goes at once; the space shrinks after it
  }
  animateTo(shown ? SideBar::kWidth : 0);
}

void SideBarFrame::animateTo(int width)
{
  m_width.stop();
  // setFixedWidth changes the maximum at once, while width() may wait for the layout. Starting
  // from the maximum lets a reversal halfway continue from where it was: stopped at 100, the slot
  // goes from 100 to its new end without a jump.
  m_width.setStartValue(m_slot->maximumWidth());
  m_width.setEndValue(width);
  m_width.start();
}
