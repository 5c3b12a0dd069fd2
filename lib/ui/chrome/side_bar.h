#pragma once
// The collapsible side column left of the image area. SideBarFrame is the
// column's slot plus the 16-wide handle; SideBar is the column's content: a
// 240-wide vertical gradient of the accent holding, in a scrolling box with
// 12 of padding, the promotional picture in the interface language and the
// apps button. Shown or hidden lives only in the setting `sidebar`; a change
// animates the slot's width over 180 ms (ease-out), its content clipped:
// collapsing empties the slot at once and shrinks it, expanding shows the
// column at once and grows it.

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class AppsButton;
class Settings;
class TintedIcon;
class QAbstractButton;

class SideBar : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kWidth = 240;
  static constexpr int kPadding = 12;

  explicit SideBar(Settings &settings, QWidget *parent = nullptr);

  /// The picture's resource path for the language.
  static QString picturePath(const QString &lang);
  AppsButton *appsButton() const { return m_apps; }
  void refresh();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Settings &m_settings;
  class SidePicture *m_picture;
  AppsButton *m_apps;
};

class SideBarFrame : public QWidget
{
  Q_OBJECT
public:
  static constexpr int kHandleWidth = 16;
  static constexpr int kAnimationMs = 180;

  explicit SideBarFrame(Settings &settings, QWidget *parent = nullptr);

  /// The slot's current width (0 to 240, animated).
  int columnWidth() const;
  /// The column's content, or null while hidden.
  SideBar *sideBar() const { return m_sideBar; }
  QAbstractButton *handle() const { return m_handle; }
  void refresh();

private:
  void animateTo(int width);

  Settings &m_settings;
  QWidget *m_slot;
  QPointer<SideBar> m_sideBar;
  QAbstractButton *m_handle;
  bool m_shown;
  QVariantAnimation m_width;
};
