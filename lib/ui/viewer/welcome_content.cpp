/*
 * Builds a centred column of logo, invitation and buttons once, then sets its texts and theme
 * colours in refresh(). Clicks leave as signals, so the widget opens nothing itself. It does not
 * listen to the settings, so the owner has to call refresh() when they change.
 */
#include "ui/viewer/welcome_content.h"

#include "settings/settings.h"
#include "theme/app_scheme.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/resource_picture.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

WelcomeContent::WelcomeContent(Settings &settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
  setObjectName(QStringLiteral("viewer-welcome"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  m_logo = new QLabel(this);
  m_logo->setObjectName(QStringLiteral("welcome-logo"));
  m_logo->setFixedSize(kLogoSize, kLogoSize);
  const QString logoPath = QStringLiteral(":/assets/logo.png");
  // Without the resource the label stays empty but keeps its fixed size, so the rest of the column
  // does not move.
  if (QFile::exists(logoPath)) {
    QPixmap logo = resourcePicture(logoPath, "png");
    const qreal dpr = devicePixelRatioF();
    // Scaling goes to device pixels and the ratio is then recorded on the pixmap: at a ratio of 2
    // the logo is fitted into 280 x 280 pixels and drawn within 140 x 140 logical ones. Without
    // the ratio it would be drawn twice too large.
    logo = logo.scaled(QSize(kLogoSize, kLogoSize) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo.setDevicePixelRatio(dpr);
    m_logo->setPixmap(logo);
    m_logo->setAlignment(Qt::AlignCenter);
  }

  m_invitation = new QLabel(this);
  m_invitation->setObjectName(QStringLiteral("welcome-text"));
  m_invitation->setAlignment(Qt::AlignCenter);
  QFont big = m_invitation->font();
  big.setPixelSize(18);
  m_invitation->setFont(big);
  QPalette white = m_invitation->palette();
  // An alpha of 179 out of 255 is about 0.70. This white is the same in every theme, as refresh()
  // does not touch it.
  white.setColor(QPalette::WindowText, QColor(255, 255, 255, 179)); // 70 %
  m_invitation->setPalette(white);

  m_openImage = new PillButton(PillButton::Look::Filled, QStringLiteral("image"), 18, this);
  m_openImage->setObjectName(QStringLiteral("welcome-open-image"));
  m_openFolder = new PillButton(PillButton::Look::Outlined, QStringLiteral("folder"), 18, this);
  m_openFolder->setObjectName(QStringLiteral("welcome-open-folder"));
  for (PillButton *button : {m_openImage, m_openFolder})
    button->setFocusPolicy(Qt::NoFocus); // the keys stay with the page
  connect(m_openImage, &QAbstractButton::clicked, this, &WelcomeContent::openImageClicked);
  connect(m_openFolder, &QAbstractButton::clicked, this, &WelcomeContent::openFolderClicked);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch();
  buttons->addWidget(m_openImage);
  buttons->addWidget(m_openFolder);
  buttons->addStretch();

  // This stretch and the equal one at the end keep the group centred vertically.
  column->addStretch();
  column->addWidget(m_logo, 0, Qt::AlignHCenter);
  column->addSpacing(18);
  column->addWidget(m_invitation);
  column->addSpacing(18);
  column->addLayout(buttons);
  column->addStretch();
  refresh();
}

void WelcomeContent::refresh()
{
  const ColorScheme scheme = appScheme(m_settings.color(), m_settings.dark());
  m_invitation->setText(frEn(m_settings, "Glissez une image ou un dossier ici", "Drag an image or a folder here"));
  m_openImage->setText(frEn(m_settings, "Ouvrir une image", "Open an image"));
  m_openImage->setColours(scheme.primary, scheme.onPrimary);
  m_openFolder->setText(frEn(m_settings, "Ouvrir un dossier", "Open a folder"));
  m_openFolder->setColours(Qt::transparent, scheme.primary);
}
