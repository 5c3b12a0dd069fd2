#pragma once
// The viewer's image area on its opaque near-black ground, the one drop
// target of the window. Layers, bottom to top, each filling the area:
//   1. the content: the welcome content without an image (built the first
//      time it shows: a window opened on a picture never builds it),
//      otherwise the image content handed in with setImageContent (the
//      pan-and-zoom view);
//      a double click on it that it leaves unhandled toggles full screen;
//   2. the drop overlay, while something is dragged over the area;
//   3. the previous and next arrows, with an image and outside full screen.

#include <QColor>
#include <QPointer>
#include <QWidget>

class ViewerPageState;
class Settings;
class WelcomeContent;
class RoundArrowButton;
class DropOverlay;

class ImageArea : public QWidget
{
  Q_OBJECT
public:
  /// The ground in both themes.
  static constexpr QRgb kBackground = 0xFF0B0A0E;
  /// The arrows stand this far in from the left and right edges.
  static constexpr int kArrowInset = 12;

  ImageArea(ViewerPageState &state, Settings &settings, QWidget *parent = nullptr);

  /// The widget showing the current image; the area takes it over (a
  /// previous one is deleted), fills itself with it, shows it only while
  /// there is a current image, and keeps it from taking the keyboard focus.
  /// It should leave double clicks unhandled (they toggle full screen here)
  /// and not accept drops itself.
  void setImageContent(QWidget *content);
  QWidget *imageContent() const { return m_imageContent; }
  /// None until there was a time without an image.
  WelcomeContent *welcome() const { return m_welcome; }

  /// Which layers show, texts and colours, from the state and settings.
  void refresh();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void placeLayers();
  void buildWelcome();

  ViewerPageState &m_state;
  Settings &m_settings;
  WelcomeContent *m_welcome = nullptr;
  QPointer<QWidget> m_imageContent;
  DropOverlay *m_dropOverlay;
  RoundArrowButton *m_previous;
  RoundArrowButton *m_next;
};
