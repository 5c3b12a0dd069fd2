#pragma once
// The viewer screen: a composer of the toolbar, the image area, the slot of
// the thumbnail strip and the message bar, all reading one ViewerPageState
// and the settings and updating in place on every change of either (the
// picture, zoom and rotation stay). It owns the keyboard: it takes the focus
// when first shown, its children never take it, and its key presses go
// through the viewer's key table.
//
// Outside full screen, top to bottom: the toolbar (48), the image row (the
// image area, filling), the strip slot (84, with two images or more). In
// full screen only the image area remains. A frame can wrap the page without
// changing it: a title bar goes at the top of columnLayout(), a side column
// at the left of imageRowLayout(); the frame hides them in full screen.

#include <QWidget>

class QBoxLayout;
class ViewerPageState;
class Settings;
class ViewerToolbar;
class ImageArea;
class ToastBar;

class ViewerPage : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kStripHeight = 84;

  ViewerPage(ViewerPageState &state, Settings &settings, QWidget *parent = nullptr);

  ViewerPageState &state() const { return m_state; }
  ViewerToolbar *toolbar() const { return m_toolbar; }
  ImageArea *imageArea() const { return m_imageArea; }
  ToastBar *toast() const { return m_toast; }
  /// The slot below the image row (objectName "viewer-strip-slot").
  QWidget *stripSlot() const { return m_stripSlot; }

  /// Puts the thumbnail strip into its slot (the page takes it over); the
  /// slot shows only with two images or more and outside full screen.
  void setThumbnailStrip(QWidget *strip);

  /// The page's column (toolbar, image row, strip slot), for a frame.
  QBoxLayout *columnLayout() const { return m_column; }
  /// The row holding the image area, for a frame's side column.
  QBoxLayout *imageRowLayout() const { return m_imageRow; }

  /// Reads the state and the settings into every child.
  void refresh();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  // The page shows no focus mark, so taking or losing the keyboard (each
  // time the window is activated) repaints nothing; QWidget's own handlers
  // would repaint the whole page.
  void focusInEvent(QFocusEvent *) override {}
  void focusOutEvent(QFocusEvent *) override {}

private:
  ViewerPageState &m_state;
  Settings &m_settings;
  QBoxLayout *m_column;
  QBoxLayout *m_imageRow;
  ViewerToolbar *m_toolbar;
  ImageArea *m_imageArea;
  QWidget *m_stripSlot;
  ToastBar *m_toast;
  bool m_focusTaken = false;
};
