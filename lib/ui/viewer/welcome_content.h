#pragma once
// What the image area shows without an image: the logo, an invitation to
// drop something, and the two open buttons.

#include <QWidget>

class QLabel;
class PillButton;
class Settings;

class WelcomeContent : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kLogoSize = 140;

  explicit WelcomeContent(Settings &settings, QWidget *parent = nullptr);

  /// Texts and colours of the current settings.
  void refresh();

Q_SIGNALS:
  void openImageClicked();
  void openFolderClicked();

private:
  Settings &m_settings;
  QLabel *m_logo;
  QLabel *m_invitation;
  PillButton *m_openImage;
  PillButton *m_openFolder;
};
