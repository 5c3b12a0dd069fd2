#pragma once
// The prompt offering a newer version: an in-window modal overlay (a barrier
// covering the window, a card in its middle). "Later" or a click on the
// barrier closes it; "Download" closes it and then reports the choice.

#include <QString>
#include <QWidget>

class QAbstractButton;

/// The prompt's texts in one language.
struct UpdatePromptTexts
{
  QString title;
  QString message;
  QString later;
  QString download;
};

/// The texts for `name` (the program's display name), the latest and own versions.
UpdatePromptTexts updatePromptTexts(bool english, const QString &name, const QString &latest,
                                    const QString &own);

/// The red of the prompt's icon and download button (not the accent colour).
inline constexpr QRgb kUpdateRed = 0xFFE10600;

class UpdatePrompt : public QWidget
{
  Q_OBJECT
public:
  /// Covers `window` (a top-level widget) and takes the keyboard focus.
  UpdatePrompt(const UpdatePromptTexts &texts, QWidget *window);

Q_SIGNALS:
  /// Emitted once, after the prompt has closed: true when "Download" was chosen.
  void closed(bool download);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void finish(bool download);

  QWidget *m_card;
  QAbstractButton *m_download = nullptr;
  bool m_finished = false;
};
