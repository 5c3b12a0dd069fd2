#pragma once
// "Open with" where the desktop offers no chooser of its own: an in-window
// modal over a dimmed layer listing the applications that can open the file
// (icon and name, the preferred first and selected), with "Cancel" and
// "Open". Arrows move in the list, Enter or a double click opens the
// selected one, Escape or a click beside the card cancels. Without any
// application it says so and offers only "Close". It never blocks: the
// answer comes through a future, finished once the person chooses or closes
// it (with nothing when they cancel). Texts and colours follow the settings
// while it is open.

#include "services/shell/desktop_applications.h"
#include "ui/widgets/modal_barrier.h"

#include <QPromise>

#include <memory>

class Settings;
class ElidedLabel;
class PillButton;
class QLabel;
class QListWidget;
class ApplicationRowDelegate;

class ApplicationChooserDialog : public ModalBarrier
{
  Q_OBJECT
public:
  static constexpr int kContentWidth = 380;
  static constexpr int kRowHeight = 48;
  static constexpr int kVisibleRows = 6; // more scroll

  ApplicationChooserDialog(QWidget *window, Settings &settings, const QString &filePath,
                           const QList<DesktopApplication> &candidates);
  ~ApplicationChooserDialog() override;

  QFuture<std::optional<DesktopApplication>> future() const { return m_future; }

  /// Answers with the candidate at row and closes; a row outside the list does nothing.
  void choose(int row);

  void refresh();

protected:
  QRect cardGeometry() const override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void answer(const std::optional<DesktopApplication> &application);

  Settings &m_settings;
  QList<DesktopApplication> m_candidates;
  std::unique_ptr<QPromise<std::optional<DesktopApplication>>> m_promise;
  QFuture<std::optional<DesktopApplication>> m_future;
  QLabel *m_title;
  ElidedLabel *m_file;
  QListWidget *m_list = nullptr;       ///< null without candidates
  QLabel *m_empty = nullptr;           ///< the message without candidates
  ApplicationRowDelegate *m_rows = nullptr;
  PillButton *m_cancel = nullptr;      ///< "Cancel", or "Close" without candidates
  PillButton *m_open = nullptr;        ///< null without candidates
};

/// The chooser to install with setApplicationChooser: each call opens the
/// dialog over host's window (closing, unanswered, one still open). Once the
/// host is gone it answers nothing at once.
ApplicationChooser applicationChooserOver(QWidget *host, Settings &settings);
