/*
 * Checks that theme settings reach the running application, in two ways. The first test calls
 * applyTheme by hand after each settings change and compares the style, application palette and
 * tooltip palette with colours from appScheme. The second calls it once, builds a ZalbApp in a
 * shown window, and then expects a settings change alone to recolour everything while the widgets
 * live on. Both tests act on the shared qApp, so each sets its own starting theme first.
 */
#include "ui/app/zalb_app.h"
#include "settings/settings.h"
#include "support/viewer_fakes.h"
#include "support_ui/isolated_widget_test_main.h"
#include "theme/app_scheme.h"
#include "ui/style/app_style.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QSignalSpy>
#include <QVBoxLayout>

class ZalbAppTest : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void applyThemeSetsStyleOnceAndFollowsSettings()
  {
    Settings settings;
    settings.update({.accent = QStringLiteral("teal"), .dark = false});
    applyTheme(*qApp, settings);
    // Kept so the pointer comparison after the second applyTheme can detect a replaced style.
    QStyle *style = qApp->style();
    QVERIFY(qobject_cast<AppStyle *>(style));
    QCOMPARE(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
    const ColorScheme light = appScheme(settings.color(), false);
    QCOMPARE(qApp->palette().color(QPalette::Highlight), light.primary);
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), light.inverseSurface);

    settings.update({.dark = true});
    applyTheme(*qApp, settings);
    QCOMPARE(qApp->style(), style); // installed once
    const ColorScheme dark = appScheme(settings.color(), true);
    QCOMPARE(qApp->palette().color(QPalette::Window), dark.surface);
    QPushButton button("OK");
    QCOMPARE(button.palette().color(QPalette::Button), dark.surfaceContainerHigh);
    button.setEnabled(false);
    // Disabled text is checked by opacity alone, so its exact colour may change without failing
    // here.
    QCOMPARE(button.palette().color(QPalette::Disabled, QPalette::ButtonText).alphaF() < 0.5, true);
    settings.waitForPendingSaves();
  }

  void settingsChangeRethemesAtOnceKeepingState()
  {
    TestServices services;
    Settings &settings = services.settings;
    settings.update({.lang = "fr", .accent = "orange", .dark = true});
    applyTheme(*qApp, settings);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *root = new ZalbApp(QString("/photos"), services.services(), &window);
    layout->addWidget(root);
    auto *field = new QLineEdit("typed text", root);
    root->homeLayout()->addWidget(field);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QColor darkSurface = root->palette().color(QPalette::Window);

    // The spy must be connected before the update, or the signal would be missed.
    QSignalSpy rethemed(root, &ZalbApp::rethemed);
    settings.update({.lang = "en", .dark = false});
    // Checked without waiting: the signal must arrive during update(), and just once although both
    // lang and dark changed.
    QCOMPARE(rethemed.count(), 1);
    QCOMPARE(qApp->palette().color(QPalette::Window), appScheme(settings.color(), false).surface);
    // Polled, unlike the application palette above, so the widget's own palette may take some
    // event loop turns to lighten.
    QTRY_VERIFY(root->palette().color(QPalette::Window).lightness() > darkSurface.lightness());
    QCOMPARE(field->text(), QString("typed text")); // same widget, same state
    QCOMPARE(root->startupPath(), std::optional<QString>("/photos"));

    // The old look fades out over 200 ms, then its cover is gone.
    QVERIFY(window.findChild<QWidget *>("theme-fade"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QWidget *>("theme-fade"), 2000);
    settings.waitForPendingSaves();
  }
};

QZ_WIDGET_TEST_MAIN(ZalbAppTest)
#include "tst_zalb_app.moc"
